#include "lld/api/device_presence.h"

#include "platform/devices/device_interface_path.h"

bool IsDevicePresent(std::u16string_view devicePath) {
    const auto name = plat::devicePresentEventName(devicePath);
    if (!name) return false;
    return false;  // no named events on this platform yet: no device counts as present
}
