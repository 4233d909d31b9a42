/*
 * Runs a libudev netlink monitor of USB devices on a thread of its own and hands the scanner
 * changes that UdevScannerEvents derives to the announce callback. The constructor builds the
 * monitor, its filter and a stop eventfd, logs and stays idle on any failure, then seeds the
 * mapper with the devices listed now and starts the thread. The destructor wakes the thread
 * through the eventfd, joins it and releases the udev references.
 */
#include "platform/devices/udev_monitor.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <cerrno>
#include "platform/base/debug_output.h"
#include "platform/base/format.h"
#include "platform/devices/usb_host_devices.h"

namespace plat {
namespace {

// libudev getters return null for a missing field. The resulting empty string then fails onEvent's
// comparisons or parses.
std::string text(const char* value) {
    return value ? value : "";
}

}  // namespace

UdevMonitor::UdevMonitor(const UsbDeviceMatch& match, Announce announce) : announce_(std::move(announce)) {
    udev_ = udev_new();
    if (udev_) monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    // ENODEV is used when errno is 0, so a missing monitor always counts as a failure.
    int err = monitor_ ? 0 : errno ? errno : ENODEV;
    // These calls return a negative errno on failure, so negating the result gives 0 or an errno.
    if (!err) err = -udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device");
    if (!err) err = -udev_monitor_enable_receiving(monitor_);
    if (!err) {
        wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake_) err = errno;
    }
    if (err) {
        OutputDebugStringW(FormatWC(u"kdx: device events: udev is not watched (errno %d)", err).c_str());
        return;
    }
    // Listed once the monitor receives: a scanner plugged in meanwhile is then in the list or in the
    // monitor's queue (an add of a listed one is not announced twice), and its removal is never lost.
    events_.emplace(match, listUsbDevices(match));
    // The thread starts after events_ is seeded, so run() always finds it set.
    thread_ = std::make_unique<StoppableThread>("kdx-dev-udev", [this] { run(); });
}

UdevMonitor::~UdevMonitor() {
    if (thread_) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof(one));
        thread_->join(std::chrono::seconds(5));
    }
    // The references are released after the join, so the thread no longer reads the monitor.
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
}

void UdevMonitor::run() {
    for (;;) {
        pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {udev_monitor_get_fd(monitor_), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) return;
        if (!fds[1].revents) continue;
        udev_device* device = udev_monitor_receive_device(monitor_);
        if (!device) continue;
        const UdevEvent event{text(udev_device_get_action(device)), text(udev_device_get_devtype(device)),
                              text(udev_device_get_sysname(device)),
                              text(udev_device_get_property_value(device, "PRODUCT"))};
        // The fields were copied into strings first, so unref can free the device.
        udev_device_unref(device);
        if (const auto change = events_->onEvent(event)) announce_(*change);
    }
}

}  // namespace plat
