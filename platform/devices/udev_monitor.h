#pragma once
#include <functional>
#include <memory>
#include <optional>
#include "platform/base/named_thread.h"
#include "platform/base/unique_fd.h"
#include "platform/devices/udev_scanner_events.h"

struct udev;
struct udev_monitor;

// The real scanners as an event source: a libudev monitor of subsystem "usb", device type "usb_device",
// read on a thread of its own and mapped by UdevScannerEvents. A machine without udev (a container
// without its netlink socket) gets one log line and no events.
namespace plat {

class UdevMonitor final {
  public:
    using Announce = std::function<void(const DeviceChange& change)>;

    // Starts the monitor, seeded with the scanners of `match` attached now. Any thread.
    UdevMonitor(const UsbDeviceMatch& match, Announce announce);
    UdevMonitor(const UdevMonitor&) = delete;
    UdevMonitor& operator=(const UdevMonitor&) = delete;
    ~UdevMonitor();  // stops and joins the thread

  private:
    void run();

    Announce announce_;
    std::optional<UdevScannerEvents> events_;  // the monitor thread's once it runs
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    UniqueFd wake_;
    std::unique_ptr<StoppableThread> thread_;
};

}  // namespace plat
