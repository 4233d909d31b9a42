#pragma once
#include <filesystem>
#include <optional>
#include <ostream>
#include "tools/kdx-panel-host/device_entry.h"

// The maker's Qt host's road: the panel library loaded as a Qt plug-in, given the device's HAL_CLSID and a
// scanner object of the in-process class opened on it, its configuration and document panels shown as
// tabs. With `shots` the two panels are written there as PNGs and the host ends; otherwise it runs until
// its window closes. The exit code. GUI thread, inside an apartment.
int RunPluginHost(const DeviceEntry& device, const std::optional<std::filesystem::path>& shots,
                  std::ostream& out, std::ostream& err);
