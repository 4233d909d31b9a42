#pragma once
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "platform/base/export.h"
#include "platform/usb/usb_topology.h"

// A USB tree that a test builds in code, with every answer a hub can give, failures and odd answers
// included. It is built before it is installed and not changed while in use; the opens it saw are kept
// for the test to read.
namespace plat {

struct FakeUsbDevice {
    WORD vendorId = 0;
    WORD productId = 0;
    BYTE iSerialNumber = 0;
    UsbSpeed speed = UsbSpeed::High;
    std::u16string driverKeyName;  // what the driver key name control answers
    // The answers to GET_DESCRIPTOR requests by (wValue, wIndex), as the device sends them (whatever they
    // hold); a request of any other value fails.
    std::map<std::pair<WORD, WORD>, std::vector<BYTE>> descriptors;
    // The bytes returned a hub reports for the answer of a (wValue, wIndex), where it is not 12 + the
    // answer's size.
    std::map<std::pair<WORD, WORD>, DWORD> reportedCounts;
};

struct FakeUsbPort {
    std::optional<FakeUsbDevice> device;  // a device, or...
    std::u16string hub;                   // ...the name of the hub attached here (empty: no hub)
    bool failExtendedInformation = false;
    bool failInformation = false;  // the old form
    bool failHubName = false;
    bool failDriverKeyName = false;
};

struct FakeUsbHub {
    std::vector<FakeUsbPort> ports;     // port 1 first
    std::optional<BYTE> reportedPorts;  // the port count the node information gives, when not ports.size()
    bool failOpen = false;
    bool failNodeInformation = false;
};

struct FakeUsbController {
    bool present = true;                    // false: the open fails
    std::optional<std::u16string> rootHub;  // nothing: the root hub name control fails
};

class PLAT_API FakeUsbTopology final : public UsbTopology {
  public:
    FakeUsbTopology(std::vector<FakeUsbController> controllers, std::map<std::u16string, FakeUsbHub> hubs);

    unsigned hostControllerCount() override;
    std::unique_ptr<UsbHostController> openHostController(std::u16string_view deviceName) override;
    std::unique_ptr<UsbHub> openHub(std::u16string_view deviceName) override;

    // The device names opened (successfully or not), in order. Test thread.
    const std::vector<std::u16string>& opened() const { return opened_; }

  private:
    const std::vector<FakeUsbController> controllers_;
    const std::map<std::u16string, FakeUsbHub> hubs_;
    std::vector<std::u16string> opened_;
};

}  // namespace plat
