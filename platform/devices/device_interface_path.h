#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include "platform/base/export.h"
#include "platform/com/guid.h"

// Device interface paths of USB imaging devices, in the platform's form
//     \\?\usb#vid_<vvvv>&pid_<pppp>#<instance>#{6bdd1fc6-810f-11d0-bec7-08002be2092f}
// This is the only place that builds or takes such a path apart, so the driver, the service and the device
// back ends always agree on them.
namespace plat {

// The imaging device interface class.
inline constexpr GUID GUID_DEVINTERFACE_IMAGE{
    0x6BDD1FC6, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};

struct UsbInterfaceId {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::u16string instance;  // never holds '#' or '\'

    friend bool operator==(const UsbInterfaceId&, const UsbInterfaceId&) = default;
};

// The path of a device's imaging interface (lower-case hex ids and class id). Empty when the instance is
// empty or holds a '#' or '\', which would make the path ambiguous.
PLAT_API std::u16string makeDeviceInterfacePath(const UsbInterfaceId& id);

// Takes a path of that form apart (ids and class in either case); nothing for any other text.
PLAT_API std::optional<UsbInterfaceId> parseDeviceInterfacePath(std::u16string_view path);

}  // namespace plat
