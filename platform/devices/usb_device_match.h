#pragma once
#include <cstdint>

namespace plat {

// The USB devices a caller serves, by the ids of their device descriptor. The platform serves no model of
// its own: whoever lists or opens the machine's USB devices says which ones it means.
struct UsbDeviceMatch {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;

    friend bool operator==(const UsbDeviceMatch&, const UsbDeviceMatch&) = default;
};

}  // namespace plat
