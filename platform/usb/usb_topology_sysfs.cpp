// The machine's USB tree as sysfs lists it: every bus is a host controller with its root hub "usb<bus>"
// (an xHCI controller's two root hubs are two controllers here), numbered by ascending bus number; the
// devices are "<bus>-<port>[.<port>...]" with their descriptor attributes, so the tree and the device
// descriptors are read without opening a device. String descriptors need the device itself: they are
// requested through libusb, and a device this account may not open answers none.

#include <libusb.h>
#include <algorithm>
#include <charconv>
#include <fstream>
#include "platform/base/utf.h"
#include "platform/devices/usb_host_devices.h"
#include "platform/usb/libusb_owners.h"
#include "platform/usb/usb_port_chain.h"
#include "platform/usb/usb_topology.h"

namespace plat {
namespace {

namespace fs = std::filesystem;
using detail::UniqueDeviceHandle;
using detail::UniqueDeviceList;

// The timeout for each control transfer through libusb.
constexpr unsigned kDescriptorTimeoutMs = 1000;
// The most bytes read from one sysfs attribute; longer content is cut at this size.
constexpr std::size_t kAttributeLimit = 4096;

// One context for the descriptor requests of this process, made on first use and kept.
libusb_context* descriptorContext() {
    // Initialised once, even with concurrent callers; when libusb_init fails, null is kept, so
    // every later request gives nothing without retrying.
    static libusb_context* context = [] {
        libusb_context* c = nullptr;
        return libusb_init(&c) == 0 ? c : nullptr;
    }();
    return context;
}

std::optional<std::string> readAttribute(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    text.resize(kAttributeLimit);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    // Trailing newlines and spaces are stripped, so "480\n" reads as "480"; the file is read in
    // binary mode, so the descriptors attribute keeps its raw bytes.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::optional<unsigned> numberAttribute(const fs::path& file, int base) {
    const std::optional<std::string> text = readAttribute(file);
    if (!text || text->empty()) return std::nullopt;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value, base);
    // The whole text must parse in the given base: "1d6b" in base 16 gives 0x1d6b, while empty
    // text, "12x" or a value too large for unsigned gives nothing.
    if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

// Maps the speed attribute's text; any text other than the three listed, an unknown one included,
// counts as super speed.
UsbSpeed speedOf(const std::string& text) {
    if (text == "1.5") return UsbSpeed::Low;
    if (text == "12") return UsbSpeed::Full;
    if (text == "480") return UsbSpeed::High;
    return UsbSpeed::Super;
}

// A control request to the device at `where` through libusb: the bytes that came back, or nothing.
std::optional<DWORD> controlIn(const UsbPortChain& where, const UsbDescriptorRequest& request,
                               std::span<BYTE> into) {
    // Each request finds the device again by listing all devices and matching bus number and port
    // path; no handle is kept between requests.
    libusb_context* context = descriptorContext();
    if (!context) return std::nullopt;
    UniqueDeviceList list;
    const ssize_t count = libusb_get_device_list(context, list.out());
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device* device = list.get()[i];
        std::uint8_t ports[8];
        const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
        // A device whose port path cannot be read is skipped rather than ending the search.
        if (depth < 0 || libusb_get_bus_number(device) != where.bus ||
            !std::equal(ports, ports + depth, where.ports.begin(), where.ports.end()))
            continue;
        UniqueDeviceHandle handle;
        // The first device that matches ends the search, whether or not it opens.
        if (libusb_open(device, handle.out()) != 0) return std::nullopt;  // no access: no descriptor
        // The length is capped by the buffer size before it is narrowed to 16 bits.
        const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(request.length(), into.size()));
        const int n =
            libusb_control_transfer(handle.get(), request.requestType(), request.request(), request.value(),
                                    request.index(), into.data(), length, kDescriptorTimeoutMs);
        if (n < 0) return std::nullopt;
        // The count covers only the data bytes; the hub adds the header.
        return static_cast<DWORD>(n);
    }
    // No device at that bus and port path, or a failed listing with a negative count, gives
    // nothing.
    return std::nullopt;
}

class SysfsController final : public UsbHostController {
  public:
    explicit SysfsController(std::string rootHub) : rootHub_(std::move(rootHub)) {}
    // The name opens again through SysfsUsbTopology::openHub, which parses it back into the bus.
    std::optional<std::u16string> getRootHubName() override { return toUtf16(rootHub_); }

  private:
    const std::string rootHub_;
};

class SysfsHub final : public UsbHub {
  public:
    SysfsHub(fs::path devices, UsbPortChain where, unsigned ports)
        : devices_(std::move(devices)), where_(std::move(where)), ports_(ports) {}

    bool getNodeInformation(UsbNodeInformation& info) override {
        // A maxchild above 255 is clamped, because node information carries the count in one byte.
        info = UsbNodeInformation::hub(static_cast<BYTE>(std::min(ports_, 255u)));
        return true;
    }

    bool getNodeConnectionInformationEx(UsbNodeConnectionInformationEx& info) override {
        std::optional<std::string> speed;
        if (!fill(info, speed)) return false;
        // A missing speed attribute leaves the zeroed speed that fill set.
        if (speed) info.setSpeed(speedOf(*speed));
        return true;
    }

    bool getNodeConnectionInformation(UsbNodeConnectionInformation& info) override {
        std::optional<std::string> speed;
        if (!fill(info, speed)) return false;
        info.setLowSpeed(speed && speedOf(*speed) == UsbSpeed::Low);
        return true;
    }

    std::optional<std::u16string> getNodeConnectionName(ULONG port) override {
        const std::optional<UsbPortChain> child = childAt(port);
        // Whether the child is a hub comes from its bDeviceClass attribute, so an empty port,
        // which has no attribute, answers nothing.
        if (!child || !isHub(*child)) return std::nullopt;
        return toUtf16(usbNodeName(*child));
    }

    std::optional<std::u16string> getNodeConnectionDriverKeyName(ULONG port) override {
        const std::optional<UsbPortChain> child = childAt(port);
        if (!child) return std::nullopt;
        const fs::path dir = devices_ / usbNodeName(*child);
        const auto vendor = numberAttribute(dir / "idVendor", 16);
        const auto product = numberAttribute(dir / "idProduct", 16);
        if (!vendor || !product) return std::nullopt;
        // The interface path is built from the vendor and product ids and an instance derived from
        // bus and port path; a missing id attribute gives nothing.
        const UsbInterfaceId id{static_cast<std::uint16_t>(*vendor), static_cast<std::uint16_t>(*product),
                                usbInstanceFromPort(child->bus, child->ports)};
        return detail::imageDriverKeyName(makeDeviceInterfacePath(id));
    }

    std::optional<DWORD> getDescriptorFromNodeConnection(UsbDescriptorRequest& request) override {
        const std::optional<UsbPortChain> child = childAt(request.connectionIndex());
        // The directory check turns an empty port away before libusb lists any devices.
        if (!child || !fs::exists(devices_ / usbNodeName(*child))) return std::nullopt;
        const std::optional<DWORD> returned = controlIn(*child, request, request.data());
        if (!returned) return std::nullopt;
        return static_cast<DWORD>(UsbDescriptorRequest::kHeaderSize + *returned);
    }

  private:
    std::optional<UsbPortChain> childAt(ULONG port) const {
        // Ports outside 1..maxchild are refused, as are chains already at the maximum depth, so
        // every child chain stays within kMaxUsbPortChain ports.
        if (port < 1 || port > ports_ || port > 255 || where_.ports.size() >= kMaxUsbPortChain)
            return std::nullopt;
        UsbPortChain child = where_;
        child.ports.push_back(static_cast<std::uint8_t>(port));
        return child;
    }

    bool isHub(const UsbPortChain& device) const {
        // A missing or unreadable class compares unequal to the hub class, so such a node counts
        // as not a hub.
        return numberAttribute(devices_ / usbNodeName(device) / "bDeviceClass", 16) == kUsbHubClass;
    }

    // The port's information from its device's attributes; `speed` the device's speed text.
    bool fill(UsbConnectionLayout& info, std::optional<std::string>& speed) const {
        const ULONG port = info.connectionIndex();
        info = {};
        info.setConnectionIndex(port);
        const std::optional<UsbPortChain> child = childAt(port);
        // A port outside the hub's range fails the query, unlike an empty port in range, which
        // answers success with a not-connected status.
        if (!child) return false;
        const fs::path dir = devices_ / usbNodeName(*child);
        std::error_code ec;
        // The error-code overload does not throw, and an error counts as an empty port.
        if (!fs::is_directory(dir, ec)) return true;  // nothing on the port
        const std::optional<std::string> descriptors = readAttribute(dir / "descriptors");
        // The descriptors attribute begins with the device descriptor; fewer bytes than one
        // descriptor fail the query.
        if (!descriptors || descriptors->size() < kUsbDeviceDescriptorSize) return false;
        std::copy_n(descriptors->begin(), kUsbDeviceDescriptorSize, info.deviceDescriptor().begin());
        // The is-hub flag follows the class byte of the copied descriptor.
        info.bytes[UsbConnectionLayout::kDeviceIsHub] =
            info.deviceDescriptor()[kDeviceDescriptorClass] == kUsbHubClass;
        info.setConnectionStatus(kDeviceConnected);
        // The address is the kernel's device number, or 0 when devnum cannot be read.
        info.setDeviceAddress(static_cast<WORD>(numberAttribute(dir / "devnum", 10).value_or(0)));
        // Speed is read only for a connected port; when the attribute is absent, both callers
        // leave the speed unset.
        speed = readAttribute(dir / "speed");
        return true;
    }

    const fs::path devices_;
    const UsbPortChain where_;
    const unsigned ports_;
};

class SysfsUsbTopology final : public UsbTopology {
  public:
    explicit SysfsUsbTopology(fs::path devices) : devices_(std::move(devices)) {}

    // Counted afresh from the folder on every call.
    unsigned hostControllerCount() override { return static_cast<unsigned>(rootHubs().size()); }

    std::unique_ptr<UsbHostController> openHostController(std::u16string_view deviceName) override {
        const std::optional<unsigned> number = detail::hostControllerNumber(deviceName);
        const std::vector<std::uint8_t> buses = rootHubs();
        if (!number || *number >= buses.size()) return nullptr;
        // Root hubs are numbered by ascending bus number, so with usb1 and usb3 present,
        // "\\.\HCD1" opens bus 3 and names "usb3".
        return std::make_unique<SysfsController>(usbNodeName({buses[*number], {}}));
    }

    std::unique_ptr<UsbHub> openHub(std::u16string_view deviceName) override {
        const std::optional<std::u16string_view> name = detail::hubNameOf(deviceName);
        // Any node name parses here, root hub or device; only a non-zero maxchild makes it a hub.
        const std::optional<UsbPortChain> where = name ? parseUsbNodeName(toUtf8(*name)) : std::nullopt;
        if (!where) return nullptr;
        const std::optional<unsigned> ports =
            numberAttribute(devices_ / usbNodeName(*where) / "maxchild", 10);
        // A missing maxchild, as for a node that does not exist, or zero ports, as for a plain
        // device, gives null.
        if (!ports || *ports == 0) return nullptr;
        return std::make_unique<SysfsHub>(devices_, *where, *ports);
    }

  private:
    std::vector<std::uint8_t> rootHubs() const {
        std::vector<std::uint8_t> buses;
        std::error_code ec;
        // A missing or unreadable folder yields no entries instead of throwing, so the count is
        // zero.
        for (const auto& entry : fs::directory_iterator(devices_, ec)) {
            const std::string name = entry.path().filename().native();
            const std::optional<UsbPortChain> where = parseUsbNodeName(name);
            // Only names that parse to a bus with no ports and print back identically count, so
            // devices and every other entry are skipped.
            if (where && where->ports.empty() && usbNodeName(*where) == name) buses.push_back(where->bus);
        }
        // Directory order is unspecified, so sorting keeps the numbering stable from call to call.
        std::sort(buses.begin(), buses.end());
        return buses;
    }

    const fs::path devices_;
};

}  // namespace

std::shared_ptr<UsbTopology> makeSysfsUsbTopology(std::filesystem::path devices) {
    return std::make_shared<SysfsUsbTopology>(std::move(devices));
}

}  // namespace plat
