#pragma once
#include <optional>
#include <span>
#include <string>
#include <vector>
#include "platform/base/types.h"

// The events kdx-sc injects as the platform's own sources would send them:
//
//   device NAME arrival|removal|TYPE INTERFACE-NAME [CLASS-GUID]      control 11, a device-interface block
//   power NAME suspend|resume-critical|resume-suspend|resume-auto|TYPE  control 13, no data
//   session NAME connect|disconnect|logon|logoff|lock|unlock|remote-connect|remote-disconnect|TYPE ID [UID]
//                                                                      control 14, a session block
//
// TYPE, ID and UID are decimal or 0x-hex; the class defaults to the still-image class; the interface
// name has at most 1024 characters.

// A control as kdx-sc sends it, and for a console connect or disconnect the change it makes first.
struct ControlRequest {
    plat::DWORD code = 0;
    plat::DWORD eventType = 0;
    std::vector<plat::BYTE> data;
    bool consoleChange = false;
    plat::DWORD sessionId = 0;
    plat::DWORD userId = 0;
};

// A number as kdx-sc takes it: decimal, or hex after "0x"; nothing for anything else.
std::optional<plat::DWORD> parseNumber(const std::string& text);

// The request of a device, power or session verb (args[0]) with its words; nothing when they do not
// parse.
std::optional<ControlRequest> parseInjectedEvent(std::span<const std::string> args);
