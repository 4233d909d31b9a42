#pragma once
#include <ostream>
#include <span>
#include <string>

// kdx-hal-host: serves one service class (ZRNHALKDX_<n>) of one device key as a COM local server, on its
// apartment thread, until the service itself runs the classes. See hal_host_command.cpp for the switches.
int runKdxHalHost(std::span<const std::string> args, std::ostream& out, std::ostream& err);
