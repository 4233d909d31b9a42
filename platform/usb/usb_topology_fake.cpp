/*
 * Answers the UsbTopology queries from the FakeUsbController and FakeUsbHub values a test passes
 * in, recording every device name opened. Opening a controller or hub wraps a reference into the
 * topology's own const vector or map. Each handle therefore reads the data as built and must not
 * outlive the FakeUsbTopology. Every port query maps the 1-based index to a FakeUsbPort and
 * honours that port's fail flags before answering. Connection information is built by fill, and
 * descriptors come from the device's descriptor map.
 */
#include "platform/usb/usb_topology_fake.h"

#include <algorithm>
#include <cstring>

namespace plat {
namespace {

class FakeController final : public UsbHostController {
  public:
    explicit FakeController(const FakeUsbController& controller) : controller_(controller) {}
    std::optional<std::u16string> getRootHubName() override { return controller_.rootHub; }

  private:
    // Refers to an element of FakeUsbTopology::controllers_, which is const after construction.
    const FakeUsbController& controller_;
};

class FakeHub final : public UsbHub {
  public:
    explicit FakeHub(const FakeUsbHub& hub) : hub_(hub) {}

    bool getNodeInformation(UsbNodeInformation& info) override {
        if (hub_.failNodeInformation) return false;
        // reportedPorts lets a test make the hub claim more or fewer ports than it lists.
        info = UsbNodeInformation::hub(hub_.reportedPorts.value_or(static_cast<BYTE>(hub_.ports.size())));
        return true;
    }

    bool getNodeConnectionInformationEx(UsbNodeConnectionInformationEx& info) override {
        const FakeUsbPort* port = portAt(info.connectionIndex());
        if (!port || port->failExtendedInformation) return false;
        fill(*port, info);
        // Only a port with a device gets a speed; a hub-only port keeps the zeroed speed that fill
        // left.
        if (port->device) info.setSpeed(port->device->speed);
        return true;
    }

    bool getNodeConnectionInformation(UsbNodeConnectionInformation& info) override {
        const FakeUsbPort* port = portAt(info.connectionIndex());
        if (!port || port->failInformation) return false;
        fill(*port, info);
        // The old form carries only a low-speed flag, set only for UsbSpeed::Low devices.
        info.setLowSpeed(port->device && port->device->speed == UsbSpeed::Low);
        return true;
    }

    std::optional<std::u16string> getNodeConnectionName(ULONG index) override {
        const FakeUsbPort* port = portAt(index);
        // A port holding a device and no hub name answers nothing here.
        if (!port || port->hub.empty() || port->failHubName) return std::nullopt;
        return port->hub;
    }

    std::optional<std::u16string> getNodeConnectionDriverKeyName(ULONG index) override {
        const FakeUsbPort* port = portAt(index);
        if (!port || !port->device || port->failDriverKeyName) return std::nullopt;
        return port->device->driverKeyName;
    }

    std::optional<DWORD> getDescriptorFromNodeConnection(UsbDescriptorRequest& request) override {
        const FakeUsbPort* port = portAt(request.connectionIndex());
        // Only device-to-host GET_DESCRIPTOR requests (request type 0x80, request 6) are answered;
        // any other setup fails.
        if (!port || !port->device || request.requestType() != 0x80 || request.request() != 6)
            return std::nullopt;
        const auto it = port->device->descriptors.find({request.value(), request.index()});
        if (it == port->device->descriptors.end()) return std::nullopt;
        // At most the stored answer, the requested length and the buffer are copied: a stored
        // 18-byte answer to a request for 9 copies 9 bytes and returns 12 + 9 = 21, unless
        // reportedCounts names another count.
        const std::size_t n =
            std::min<std::size_t>({it->second.size(), request.length(), request.data().size()});
        std::copy_n(it->second.begin(), n, request.data().begin());
        const auto reported = port->device->reportedCounts.find(it->first);
        // A reported count is returned as it stands, even when it disagrees with the bytes copied,
        // so tests can feed odd answers.
        if (reported != port->device->reportedCounts.end()) return reported->second;
        return static_cast<DWORD>(UsbDescriptorRequest::kHeaderSize + n);
    }

  private:
    const FakeUsbPort* portAt(ULONG index) const {
        // Index 0 and any index past the listed ports give null, which every query turns into a
        // failure.
        return index >= 1 && index <= hub_.ports.size() ? &hub_.ports[index - 1] : nullptr;
    }

    static void fill(const FakeUsbPort& port, UsbConnectionLayout& info) {
        const ULONG index = info.connectionIndex();
        // The whole layout is zeroed but keeps the connection index the caller set, so an empty
        // port answers success with a not-connected status.
        info = {};
        info.setConnectionIndex(index);
        if (!port.device && port.hub.empty()) return;
        info.setConnectionStatus(kDeviceConnected);
        const auto descriptor = info.deviceDescriptor();
        // Builds a minimal device descriptor with its length and descriptor type 1; a device adds
        // its ids and serial index, while a hub adds only the hub class and the is-hub flag.
        descriptor[0] = kUsbDeviceDescriptorSize;
        descriptor[1] = 1;
        if (port.device) {
            detail::storeWord(descriptor, kDeviceDescriptorVendor, port.device->vendorId);
            detail::storeWord(descriptor, kDeviceDescriptorProduct, port.device->productId);
            descriptor[kDeviceDescriptorSerialIndex] = port.device->iSerialNumber;
        } else {
            descriptor[kDeviceDescriptorClass] = kUsbHubClass;
            info.bytes[UsbConnectionLayout::kDeviceIsHub] = 1;
        }
        // The address is index + 1, so port 1 reports address 2, and the addresses differ across
        // the hub's ports.
        info.setDeviceAddress(static_cast<WORD>(index + 1));
    }

    const FakeUsbHub& hub_;
};

}  // namespace

FakeUsbTopology::FakeUsbTopology(std::vector<FakeUsbController> controllers,
                                 std::map<std::u16string, FakeUsbHub> hubs)
    : controllers_(std::move(controllers)), hubs_(std::move(hubs)) {}

unsigned FakeUsbTopology::hostControllerCount() {
    return static_cast<unsigned>(controllers_.size());
}

std::unique_ptr<UsbHostController> FakeUsbTopology::openHostController(std::u16string_view deviceName) {
    // The name is recorded before parsing, so failed and malformed opens also appear in opened().
    opened_.emplace_back(deviceName);
    const std::optional<unsigned> number = detail::hostControllerNumber(deviceName);
    // Controllers are numbered by their position in the vector; a number past the end or a
    // controller that is not present gives null.
    if (!number || *number >= controllers_.size() || !controllers_[*number].present) return nullptr;
    return std::make_unique<FakeController>(controllers_[*number]);
}

std::unique_ptr<UsbHub> FakeUsbTopology::openHub(std::u16string_view deviceName) {
    opened_.emplace_back(deviceName);
    const std::optional<std::u16string_view> name = detail::hubNameOf(deviceName);
    if (!name) return nullptr;
    // The map key is the name after "\\.\", so hubs are keyed by bare hub names, the same form
    // rootHub and FakeUsbPort::hub hold.
    const auto it = hubs_.find(std::u16string(*name));
    if (it == hubs_.end() || it->second.failOpen) return nullptr;
    return std::make_unique<FakeHub>(it->second);
}

}  // namespace plat
