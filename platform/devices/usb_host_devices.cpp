#include "platform/devices/usb_host_devices.h"

#include <libusb.h>
#include <algorithm>
#include <mutex>
#include <tuple>
#include "platform/base/format.h"

namespace plat {
namespace {

// One context for the listings of this process, made on first use and kept: libusb contexts are costly to
// make (they scan the device tree) and hold nothing that must be given back before exit. The context's
// event thread runs until then, which is why this library is linked never to be unloaded.
libusb_context* listingContext() {
    static libusb_context* context = [] {
        libusb_context* c = nullptr;
        return libusb_init(&c) == 0 ? c : nullptr;
    }();
    return context;
}

struct Found {
    std::uint8_t bus;
    std::vector<std::uint8_t> ports;
};

}  // namespace

std::u16string usbInstanceFromPort(std::uint8_t bus, std::span<const std::uint8_t> ports) {
    std::u16string text = FormatWC(u"%u&", static_cast<unsigned>(bus));
    for (std::size_t i = 0; i < ports.size(); ++i)
        text += FormatWC(i == 0 ? u"%u" : u".%u", static_cast<unsigned>(ports[i]));
    return text;
}

std::vector<UsbInterfaceId> listUsbDevices(const UsbDeviceMatch& match) {
    libusb_context* context = listingContext();
    if (!context) return {};
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    if (count < 0) return {};
    std::vector<Found> found;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) != 0) continue;
        if (descriptor.idVendor != match.vendorId || descriptor.idProduct != match.productId) continue;
        std::uint8_t ports[8];
        const int depth = libusb_get_port_numbers(list[i], ports, sizeof(ports));
        if (depth < 0) continue;
        found.push_back({libusb_get_bus_number(list[i]), std::vector<std::uint8_t>(ports, ports + depth)});
    }
    libusb_free_device_list(list, 1);
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::tie(a.bus, a.ports) < std::tie(b.bus, b.ports);
    });
    std::vector<UsbInterfaceId> ids;
    for (const Found& f : found)
        ids.push_back({match.vendorId, match.productId, usbInstanceFromPort(f.bus, f.ports)});
    return ids;
}

}  // namespace plat
