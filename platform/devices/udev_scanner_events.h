#pragma once
#include <optional>
#include <set>
#include <string>
#include <vector>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/devices/device_interface_path.h"
#include "platform/devices/usb_device_match.h"

// What udev's events of USB devices mean for the still-image notifications: arrivals and removals of the
// scanners of one match, named as the enumeration names them (usbInstanceFromPort of the bus and port
// chain). The part that reads a real udev monitor is udev_monitor.h; this part only maps, so it is tested
// with recorded events.
namespace plat {

// What the monitor reads of one event of subsystem "usb".
struct UdevEvent {
    std::string action;   // "add", "remove", "bind", ...
    std::string devtype;  // "usb_device" for a whole device
    std::string sysname;  // "<bus>-<port>.<port>...", as "1-1.4"
    std::string product;  // the PRODUCT property, "<vendor>/<product>/<bcd>" in hex without leading zeros
};

struct DeviceChange {
    DWORD eventType = 0;  // DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE
    std::u16string path;

    friend bool operator==(const DeviceChange&, const DeviceChange&) = default;
};

// Keeps the names it announced, so that a removal (whose device can no longer be asked anything) is
// known by its bus and port alone. One thread at a time.
class PLAT_API UdevScannerEvents final {
  public:
    // `present`: the scanners attached when the monitor starts, whose removal must be announced too.
    UdevScannerEvents(const UsbDeviceMatch& match, const std::vector<UsbInterfaceId>& present);

    // The change an event makes, if any. An add or remove of a device of the match that lacks its bus and
    // port (or an add without its product) is ignored with a log line.
    std::optional<DeviceChange> onEvent(const UdevEvent& event);

  private:
    UsbDeviceMatch match_;
    std::set<std::u16string> announced_;
};

}  // namespace plat
