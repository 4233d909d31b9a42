#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/export.h"

// Where a device or hub sits in a USB tree: its bus and the ports from the root hub down, written as
// Linux names them ("1-2.3" for port 3 of the hub on port 2 of bus 1, "usb1" for the root hub itself).
namespace plat {

// The USB tier limit: a root hub port and at most five external hubs below it.
inline constexpr std::size_t kMaxUsbPortChain = 6;

struct UsbPortChain {
    std::uint8_t bus = 0;
    std::vector<std::uint8_t> ports;  // from the root hub down; empty for the root hub

    friend bool operator==(const UsbPortChain&, const UsbPortChain&) = default;
};

// "<bus>-<port>[.<port>...]", bus and ports 1 to 255 in decimal, 1 to kMaxUsbPortChain ports; nothing
// for any other text. Any thread.
PLAT_API std::optional<UsbPortChain> parseUsbPortChain(std::string_view text);
PLAT_API std::string usbPortChainText(const UsbPortChain& chain);

// The name of a hub or device: "usb<bus>" for a root hub, else its port chain; and back (nothing for any
// other text, so a name has one spelling). Any thread.
PLAT_API std::string usbNodeName(const UsbPortChain& where);
PLAT_API std::optional<UsbPortChain> parseUsbNodeName(std::string_view name);

}  // namespace plat
