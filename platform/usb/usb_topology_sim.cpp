// The simulated USB tree of the prefix: the ports its simulator daemons hold (simulated_usb_ports.h) whose
// devices are being served. Bus b is the root hub "sim-usb<b>"; a hub the port chains pass through is
// "sim-<b>-<chain>". A simulated hub has 4 ports, or as many as the highest port a device uses on it.
// Descriptors, the device descriptor of the connection information included, come from the device's own
// control endpoint through its device file, so the tree answers what the device answers.

#include <algorithm>
#include <set>
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/devices/simulated_usb_device.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/wait.h"
#include "platform/usb/device_file.h"
#include "platform/usb/simulated_usb_ports.h"
#include "platform/usb/usb_topology.h"

namespace plat {
namespace {

// The port count a simulated hub reports when no device below it uses a higher port.
constexpr BYTE kMinimumHubPorts = 4;
// How long a device may take to answer a descriptor request; a stopped daemon costs a lookup this much.
constexpr DWORD kDescriptorTimeoutMs = 2000;
// Must match the "sim-" that hubName prepends, since parseHubName strips this prefix to undo it.
constexpr std::u16string_view kHubPrefix = u"sim-";

// Keeps only held ports whose device is among the listening devices, so a port still held for a
// device no longer served drops out of the tree. Every count, controller open and hub open calls
// this afresh, so the tree reflects the daemons at that moment.
std::vector<SimulatedPortHolder> servedPorts() {
    std::vector<SimulatedPortHolder> held = heldSimulatedPorts();
    const std::vector<UsbInterfaceId> served = listeningSimulatedDevices();
    std::erase_if(held, [&](const SimulatedPortHolder& h) {
        return std::find(served.begin(), served.end(), h.id) == served.end();
    });
    return held;
}

// True when `start` is a prefix of `chain`; an empty start matches every chain, which is how a
// root hub takes every served port on its bus.
bool startsWith(const std::vector<std::uint8_t>& chain, const std::vector<std::uint8_t>& start) {
    return chain.size() >= start.size() && std::equal(start.begin(), start.end(), chain.begin());
}

std::u16string hubName(const UsbPortChain& hub) {
    return toUtf16("sim-" + usbNodeName(hub));
}

std::optional<UsbPortChain> parseHubName(std::u16string_view name) {
    if (!name.starts_with(kHubPrefix)) return std::nullopt;
    return parseUsbNodeName(toUtf8(name.substr(kHubPrefix.size())));
}

// A control request to the device's endpoint 0 through its device file: the bytes that came back, or
// nothing when it is not answered in time or fails.
std::optional<DWORD> controlIn(const UsbInterfaceId& id, const UsbSetup& setup, std::span<BYTE> into) {
    // The device file is opened afresh for each request, with overlapped I/O so the wait can be
    // bounded; UniqueHandle closes the file and the event on every return path.
    const std::u16string path = makeDeviceInterfacePath(id);
    HANDLE opened =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return std::nullopt;
    const UniqueHandle file(opened);
    const UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return std::nullopt;
    IO_BLOCK_EX block;
    // The setup packet's value and index travel in the block's offset and index fields; the length
    // is cut to the buffer size, so the device never writes past `into`.
    block.uOffset = setup.value;
    block.uIndex = setup.index;
    block.uLength = std::min<ULONG>(setup.length, static_cast<ULONG>(into.size()));
    block.bRequest = setup.request;
    block.bmRequestType = setup.requestType;
    block.fTransferDirectionIn = 1;
    OVERLAPPED overlapped;
    overlapped.hEvent = event.get();
    DWORD returned = 0;
    if (!DeviceIoControl(file.get(), IOCTL_SEND_USB_REQUEST, &block, sizeof block, into.data(), block.uLength,
                         &returned, &overlapped)) {
        if (GetLastError() != ERROR_IO_PENDING) return std::nullopt;
        // A pending request is waited on for up to the timeout and then cancelled;
        // GetOverlappedResult with wait set still waits for it to finish, so `overlapped`,
        // `returned` and `into` are not used after return, and a cancelled request gives nothing.
        if (WaitForSingleObject(event.get(), kDescriptorTimeoutMs) != WAIT_OBJECT_0) CancelIo(file.get());
        if (!GetOverlappedResult(file.get(), &overlapped, &returned, TRUE)) return std::nullopt;
    }
    // A request that completes at once also lands here, with the count DeviceIoControl set.
    return returned;
}

class SimulatedController final : public UsbHostController {
  public:
    explicit SimulatedController(std::uint8_t bus) : bus_(bus) {}
    // The root hub of bus b is the chain with bus b and no ports.
    std::optional<std::u16string> getRootHubName() override { return hubName({bus_, {}}); }

  private:
    const std::uint8_t bus_;
};

// A hub as the tree stood when it was opened.
class SimulatedHub final : public UsbHub {
  public:
    // openHub fills `below` with the served ports strictly beneath `where`; it is never refreshed,
    // so a device that later goes away still appears until the hub is reopened, though requests to
    // it fail.
    SimulatedHub(UsbPortChain where, std::vector<SimulatedPortHolder> below)
        : where_(std::move(where)), below_(std::move(below)) {}

    bool getNodeInformation(UsbNodeInformation& info) override {
        BYTE ports = kMinimumHubPorts;
        for (const SimulatedPortHolder& h : below_)
            ports = std::max(ports, h.where.ports[where_.ports.size()]);
        info = UsbNodeInformation::hub(ports);
        return true;
    }

    bool getNodeConnectionInformationEx(UsbNodeConnectionInformationEx& info) override {
        if (!fill(info)) return false;
        // Every connected simulated port, whether it holds a hub or a device, reports high speed.
        if (info.connectionStatus() == kDeviceConnected) info.setSpeed(UsbSpeed::High);
        return true;
    }

    bool getNodeConnectionInformation(UsbNodeConnectionInformation& info) override {
        return fill(info);  // a high-speed device: not low speed
    }

    std::optional<std::u16string> getNodeConnectionName(ULONG port) override {
        // A port leads to a hub when some served chain passes through it and goes deeper; a device
        // sitting directly on the port is not a hub.
        if (!hubOn(port)) return std::nullopt;
        return hubName(childAt(port));
    }

    std::optional<std::u16string> getNodeConnectionDriverKeyName(ULONG port) override {
        const SimulatedPortHolder* device = deviceOn(port);
        if (!device) return std::nullopt;
        // Uses the same device key lookup as the sysfs tree, so a device that no device key names
        // answers an empty name.
        return detail::imageDriverKeyName(makeDeviceInterfacePath(device->id));
    }

    std::optional<DWORD> getDescriptorFromNodeConnection(UsbDescriptorRequest& request) override {
        const SimulatedPortHolder* device = deviceOn(request.connectionIndex());
        if (!device) return std::nullopt;
        // The caller's setup packet goes to the device unchanged.
        const UsbSetup setup{request.requestType(), request.request(), request.value(), request.index(),
                             request.length()};
        const std::optional<DWORD> returned = controlIn(device->id, setup, request.data());
        if (!returned) return std::nullopt;
        // The hub's count adds the 12 header bytes to the data bytes the device returned.
        return static_cast<DWORD>(UsbDescriptorRequest::kHeaderSize + *returned);
    }

  private:
    UsbPortChain childAt(ULONG port) const {
        UsbPortChain child = where_;
        child.ports.push_back(static_cast<std::uint8_t>(port));
        return child;
    }

    const SimulatedPortHolder* deviceOn(ULONG port) const {
        // Ports outside 1..255 do not fit a chain element, so they match nothing instead of
        // wrapping.
        if (port < 1 || port > 255) return nullptr;
        const UsbPortChain child = childAt(port);
        // Only a device exactly one level below this hub matches; deeper devices belong to a hub
        // on that port.
        const auto it = std::find_if(below_.begin(), below_.end(),
                                     [&](const SimulatedPortHolder& h) { return h.where == child; });
        return it == below_.end() ? nullptr : &*it;
    }

    bool hubOn(ULONG port) const {
        if (port < 1 || port > 255) return false;
        const UsbPortChain child = childAt(port);
        return std::any_of(below_.begin(), below_.end(), [&](const SimulatedPortHolder& h) {
            // The chain must be strictly longer than the child chain, because a chain equal to it
            // is a device on the port, not a hub.
            return h.where.ports.size() > child.ports.size() && startsWith(h.where.ports, child.ports);
        });
    }

    bool fill(UsbConnectionLayout& info) const {
        const ULONG port = info.connectionIndex();
        // The whole layout is zeroed but keeps the caller's connection index, so an empty port
        // answers success with a not-connected status.
        info = {};
        info.setConnectionIndex(port);
        if (const SimulatedPortHolder* device = deviceOn(port)) {
            std::array<BYTE, kUsbDeviceDescriptorSize> descriptor{};
            const std::optional<DWORD> n =
                controlIn(device->id, {0x80, 6, 0x0100, 0, kUsbDeviceDescriptorSize}, descriptor);
            if (!n || *n != kUsbDeviceDescriptorSize) return false;
            std::copy(descriptor.begin(), descriptor.end(), info.deviceDescriptor().begin());
        } else if (hubOn(port)) {
            // A hub port has no device of its own to ask, so its descriptor is built from the
            // length, type 1 and the hub class.
            const auto descriptor = info.deviceDescriptor();
            descriptor[0] = kUsbDeviceDescriptorSize;
            descriptor[1] = 1;
            descriptor[kDeviceDescriptorClass] = kUsbHubClass;
            info.bytes[UsbConnectionLayout::kDeviceIsHub] = 1;
        } else {
            return true;  // nothing on the port
        }
        info.setConnectionStatus(kDeviceConnected);
        // Devices and hubs alike get port + 1 as their address.
        info.setDeviceAddress(static_cast<WORD>(port + 1));
        return true;
    }

    const UsbPortChain where_;
    const std::vector<SimulatedPortHolder> below_;  // the devices below this hub
};

class SimulatedUsbTopology final : public UsbTopology {
  public:
    // Counts the distinct buses that have a served port, re-reading the daemons' ports on each
    // call.
    unsigned hostControllerCount() override { return static_cast<unsigned>(buses().size()); }

    std::unique_ptr<UsbHostController> openHostController(std::u16string_view deviceName) override {
        const std::optional<unsigned> number = detail::hostControllerNumber(deviceName);
        // Controllers are numbered by ascending bus number among served buses, so buses 3 and 7
        // become "\\.\HCD0" and "\\.\HCD1".
        const std::vector<std::uint8_t> all = buses();
        if (!number || *number >= all.size()) return nullptr;
        return std::make_unique<SimulatedController>(all[*number]);
    }

    std::unique_ptr<UsbHub> openHub(std::u16string_view deviceName) override {
        const std::optional<std::u16string_view> name = detail::hubNameOf(deviceName);
        const std::optional<UsbPortChain> where = name ? parseHubName(*name) : std::nullopt;
        // A hub already at the maximum chain depth can have nothing beneath it, so it is refused
        // before any ports are listed.
        if (!where || where->ports.size() >= kMaxUsbPortChain) return nullptr;
        std::vector<SimulatedPortHolder> below = servedPorts();
        // Keeps the served ports on the same bus whose chains are strictly longer than this hub's
        // and start with it: every device in the subtree, not just those on its own ports.
        std::erase_if(below, [&](const SimulatedPortHolder& h) {
            return h.where.bus != where->bus || h.where.ports.size() <= where->ports.size() ||
                   !startsWith(h.where.ports, where->ports);
        });
        // A hub with no served device below it does not exist in the simulated tree, so its open
        // fails.
        if (below.empty()) return nullptr;
        return std::make_unique<SimulatedHub>(*where, std::move(below));
    }

  private:
    // The std::set drops repeated buses and yields them in ascending order.
    static std::vector<std::uint8_t> buses() {
        std::set<std::uint8_t> found;
        for (const SimulatedPortHolder& h : servedPorts())
            found.insert(h.where.bus);
        return {found.begin(), found.end()};
    }
};

}  // namespace

std::shared_ptr<UsbTopology> makeSimulatedUsbTopology() {
    return std::make_shared<SimulatedUsbTopology>();
}

}  // namespace plat
