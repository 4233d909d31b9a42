/*
 * Finds the USB serial-number string of one connected device by walking every USB host
 * controller's hub tree. A port matches on vendor id, product id and driver key name, with the
 * name compared in lower case. For a match, string descriptor 0 gives the first language id, and
 * the serial-number string is then read in that language. Hubs, ports or descriptors that cannot
 * be read are skipped quietly, so a failed lookup yields an empty string.
 */
#include "hal/service/usb_serial_number.h"

#include <memory>
#include <optional>
#include "platform/base/ascii_case.h"
#include "platform/base/format.h"
#include "platform/usb/usb_topology.h"

using plat::BYTE;
using plat::DWORD;
using plat::ULONG;
using plat::WORD;

namespace {

// Controllers are opened as \\.\HCD0 through \\.\HCD9. Any that fail to open are skipped.
constexpr unsigned kHostControllers = 10;
// The root hub is tier 1; USB allows five external hubs below it.
constexpr unsigned kMaxExternalHubs = 5;
constexpr BYTE kStringDescriptorType = 3;
// The descriptor type goes in the high byte and the string index is added in the low byte, so
// index 2 requests 0x0302.
constexpr WORD kStringDescriptorValue = 0x0300;
constexpr WORD kDescriptorDataLength = 255;

// The search state of one lookup.
class UsbSerialSearch final {
  public:
    UsbSerialSearch(plat::UsbTopology& topology, WORD vendorId, WORD productId,
                    std::u16string_view driverKeyName)
        : m_topology(topology),
          m_vendorId(vendorId),
          m_productId(productId),
          m_driverKeyName(plat::asciiLowered(driverKeyName)) {}

    std::u16string Run() {
        for (unsigned hcd = 0; hcd < kHostControllers; ++hcd) {
            const std::unique_ptr<plat::UsbHostController> controller =
                m_topology.openHostController(plat::FormatWC(u"\\\\.\\HCD%d", static_cast<int>(hcd)));
            if (!controller) continue;
            if (const std::optional<std::u16string> rootHub = controller->getRootHubName())
                EnumerateHub(*rootHub, 0);
        }
        return m_result;
    }

  private:
    // `externalHubs`: how many external hubs lie between the root hub and this one (this one included).
    void EnumerateHub(const std::u16string& hubName, unsigned externalHubs) {
        // An empty name, or a hub that cannot be opened or queried, ends this branch without a
        // result.
        if (hubName.empty()) return;
        const std::unique_ptr<plat::UsbHub> hub = m_topology.openHub(u"\\\\.\\" + hubName);
        if (!hub) return;
        plat::UsbNodeInformation info;
        if (!hub->getNodeInformation(info)) return;
        EnumerateHubPorts(*hub, info.bytes[plat::UsbNodeInformation::kNumberOfPorts], externalHubs);
    }

    void EnumerateHubPorts(plat::UsbHub& hub, ULONG numPorts, unsigned externalHubs) {
        // Hub ports are numbered from 1, so the last port equals numPorts.
        for (ULONG index = 1; index <= numPorts; ++index) {
            plat::UsbNodeConnectionInformationEx info;
            if (!GetConnectionInformation(hub, index, info)) continue;
            if (info.deviceIsHub()) {
                // The root hub is entered with 0, and a hub on its port with 1. A hub found at
                // depth 5 is not descended into.
                if (externalHubs < kMaxExternalHubs)
                    if (const std::optional<std::u16string> name = hub.getNodeConnectionName(index))
                        EnumerateHub(*name, externalHubs + 1);
                continue;
            }
            // Any device that is not the wanted model is passed over.
            if (info.idVendor() != m_vendorId || info.idProduct() != m_productId) continue;
            const std::optional<std::u16string> driverKeyName = hub.getNodeConnectionDriverKeyName(index);
            // Another scanner of the model: its driver key tells it apart, and the hub's later ports may
            // still hold the one looked for.
            if (!driverKeyName || driverKeyName->empty() ||
                plat::asciiLowered(*driverKeyName) != m_driverKeyName)
                continue;
            m_result = GetSerialNumberString(hub, index, info.iSerialNumber());
            // Returning stops only this hub's ports. The hubs above it and the remaining
            // controllers are still walked.
            return;
        }
    }

    // The extended form, else the old form in the extended layout.
    static bool GetConnectionInformation(plat::UsbHub& hub, ULONG index,
                                         plat::UsbNodeConnectionInformationEx& info) {
        info.setConnectionIndex(index);
        if (hub.getNodeConnectionInformationEx(info)) return true;
        plat::UsbNodeConnectionInformation old;
        old.setConnectionIndex(index);
        if (!hub.getNodeConnectionInformation(old)) return false;
        info.bytes = old.bytes;
        // The old form has only a low-speed flag, so any other device is recorded as full speed.
        info.setSpeed(old.lowSpeed() ? plat::UsbSpeed::Low : plat::UsbSpeed::Full);
        return true;
    }

    // The string descriptor `index` in `language` of the device on `port`, when the hub's answer is one.
    static std::optional<plat::UsbDescriptorRequest> GetStringDescriptor(plat::UsbHub& hub, ULONG port,
                                                                         BYTE index, WORD language) {
        plat::UsbDescriptorRequest request;
        request.setConnectionIndex(port);
        request.setGetDescriptor(static_cast<WORD>(kStringDescriptorValue + index), language,
                                 kDescriptorDataLength);
        const std::optional<DWORD> returned = hub.getDescriptorFromNodeConnection(request);
        // The hub's answer must hold at least the request header plus the descriptor's length and
        // type bytes.
        if (!returned || *returned < plat::UsbDescriptorRequest::kHeaderSize + 2) return std::nullopt;
        const BYTE length = request.data()[0];
        // The descriptor's own length must match the bytes returned past the header and must be
        // even for UTF-16. For example, a length of 10 needs kHeaderSize + 10 returned.
        if (request.data()[1] != kStringDescriptorType ||
            length + plat::UsbDescriptorRequest::kHeaderSize != *returned || length % 2 != 0)
            return std::nullopt;
        return request;
    }

    static std::u16string GetSerialNumberString(plat::UsbHub& hub, ULONG port, BYTE iSerialNumber) {
        const std::optional<plat::UsbDescriptorRequest> languages = GetStringDescriptor(hub, port, 0, 0);
        // The language descriptor needs its 2-byte header plus one 2-byte language id. The first
        // id, at offset 2, is the one used.
        if (!languages || languages->data()[0] < 4) return {};
        const WORD language = plat::detail::loadWord(languages->data(), 2);
        // A serial index of 0 means the device offers no serial string.
        if (iSerialNumber == 0) return {};
        const std::optional<plat::UsbDescriptorRequest> serial =
            GetStringDescriptor(hub, port, iSerialNumber, language);
        if (!serial) return {};
        const auto data = serial->data();
        std::u16string text;
        // Characters are read in pairs from offset 2 up to the descriptor length. For example, a
        // length of 10 reads offsets 2, 4, 6 and 8, giving four characters.
        for (std::size_t at = 2; at + 1 < data[0]; at += 2) {
            const auto c = static_cast<char16_t>(plat::detail::loadWord(data, at));
            if (c == u'\0') break;  // the text ends at its terminator, as a NUL-terminated copy would
            text += c;
        }
        return text;
    }

    plat::UsbTopology& m_topology;
    const WORD m_vendorId;
    const WORD m_productId;
    const std::u16string m_driverKeyName;  // lower case
    std::u16string m_result;
};

}  // namespace

std::u16string GetUsbSerialNumber(WORD vendorId, WORD productId, std::u16string_view driverKeyName) {
    // The shared pointer keeps the topology alive for the whole search.
    const std::shared_ptr<plat::UsbTopology> topology = plat::currentUsbTopology();
    return UsbSerialSearch(*topology, vendorId, productId, driverKeyName).Run();
}
