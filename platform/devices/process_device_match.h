#pragma once
#include <optional>
#include "platform/base/export.h"
#include "platform/devices/usb_device_match.h"

// The machine's USB devices that this process's device set and device notifications mean. The platform's
// calls for them (SetupDiGetClassDevsW, RegisterDeviceNotificationW) take no ids, so the program says once
// which model it serves; until it does, they see the simulated devices only.
namespace plat {

// Any thread; takes effect for the listings and notification sources started afterwards.
PLAT_API void setProcessDeviceMatch(const UsbDeviceMatch& match);
PLAT_API void clearProcessDeviceMatch();
// The match set last; nothing when none is. Any thread.
PLAT_API std::optional<UsbDeviceMatch> processDeviceMatch();

}  // namespace plat
