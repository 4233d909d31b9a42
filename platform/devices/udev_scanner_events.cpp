/*
 * Maps udev add and remove events of USB devices to arrival and removal changes of one vendor and
 * product. The sysname's bus and port chain gives the instance part of the interface path, and the
 * PRODUCT property gives the ids. announced_ starts with the paths present at construction and
 * tracks each arrival. A repeated add, or a removal of a path not held, therefore yields nothing.
 */
#include "platform/devices/udev_scanner_events.h"

#include <charconv>
#include <string_view>
#include "platform/base/debug_output.h"
#include "platform/base/format.h"
#include "platform/base/utf.h"
#include "platform/devices/device_notification.h"
#include "platform/devices/usb_host_devices.h"

namespace plat {
namespace {

template <class Number>
bool parseNumber(std::string_view text, Number& value, int base) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must parse and must not be empty. Parsing into uint8_t also rejects values
    // above 255 as out of range.
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "1-1.4" -> bus 1, ports 1 and 4. Root hubs ("usb1") and interfaces ("1-1.4:1.0") do not parse.
std::optional<std::u16string> instanceOf(std::string_view sysname) {
    const std::size_t dash = sysname.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::uint8_t bus = 0;
    if (!parseNumber(sysname.substr(0, dash), bus, 10)) return std::nullopt;
    std::vector<std::uint8_t> ports;
    for (std::string_view rest = sysname.substr(dash + 1);;) {
        const std::size_t dot = rest.find('.');
        std::uint8_t port = 0;
        // An eighth port returns nothing. For "1-1.4:1.0" the second piece is "4:1", which fails
        // the whole-text parse.
        if (!parseNumber(rest.substr(0, dot), port, 10) || ports.size() == 7) return std::nullopt;
        ports.push_back(port);
        if (dot == std::string_view::npos) break;
        rest = rest.substr(dot + 1);
    }
    return usbInstanceFromPort(bus, ports);
}

// "e9d2/4e1/100" -> vendor and product.
std::optional<UsbDeviceMatch> idsOf(std::string_view product) {
    const std::size_t first = product.find('/');
    const std::size_t second = first == std::string_view::npos ? first : product.find('/', first + 1);
    UsbDeviceMatch ids;
    // Tracing "e9d2/4e1/100": first is 4 and second is 8, so vendor "e9d2" and product "4e1" are
    // read in hex. The third field is never read.
    if (second == std::string_view::npos || !parseNumber(product.substr(0, first), ids.vendorId, 16) ||
        !parseNumber(product.substr(first + 1, second - first - 1), ids.productId, 16))
        return std::nullopt;
    return ids;
}

void ignored(const UdevEvent& event) {
    OutputDebugStringW(
        FormatWC(u"kdx: device events: ignored a udev %s of '%s' without its bus, port or product",
                 toUtf16(event.action), toUtf16(event.sysname))
            .c_str());
}

}  // namespace

UdevScannerEvents::UdevScannerEvents(const UsbDeviceMatch& match, const std::vector<UsbInterfaceId>& present)
    : match_(match) {
    for (const UsbInterfaceId& id : present)
        announced_.insert(makeDeviceInterfacePath(id));
}

std::optional<DeviceChange> UdevScannerEvents::onEvent(const UdevEvent& event) {
    const bool add = event.action == "add";
    if ((!add && event.action != "remove") || event.devtype != "usb_device") return std::nullopt;
    const auto ids = idsOf(event.product);
    // A removal without a PRODUCT value still goes on and is matched by path alone; an add needs
    // the ids.
    if (ids && *ids != match_) return std::nullopt;  // another device
    const auto instance = instanceOf(event.sysname);
    if (!instance || (add && !ids)) {
        ignored(event);
        return std::nullopt;
    }
    // The path uses match_'s ids, which equal the event's whenever the event carried them.
    std::u16string path = makeDeviceInterfacePath({match_.vendorId, match_.productId, *instance});
    if (add) {
        // Already in the set, for example listed at construction and then queued again by the
        // monitor.
        if (!announced_.insert(path).second) return std::nullopt;
        return DeviceChange{DBT_DEVICEARRIVAL, std::move(path)};
    }
    if (announced_.erase(path) == 0) return std::nullopt;  // a device of another product, or never seen
    return DeviceChange{DBT_DEVICEREMOVECOMPLETE, std::move(path)};
}

}  // namespace plat
