#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include "sim/sim_scanner.h"

// The simulated scanner on an emulated USB bus, for tests of the libusb back end: a umockdev test bed
// holds the scanner's sysfs entry and device node, and a handler on the node answers every usbfs request
// the process makes on it from the simulated scanner. libusb, and the device file above it, run
// unchanged; only the kernel is replaced.
//
// The test process must run with the umockdev preload library (the tests' CTest entries set it);
// `prepare()` says why a process cannot host a bridge. Faults of the scanner come through as the
// kernel reports them: a stall as -EPIPE, an unplug as -ENODEV with the node gone, and a time-out leaves
// the URB pending until it is discarded (the kernel does not time URBs out; their owner gives up).
namespace kdx::testing {

struct UsbLocation {
    std::uint8_t bus = 1;
    std::vector<std::uint8_t> ports{2};  // from the root hub down; the hubs above the scanner are made too
    std::uint8_t address = 5;            // the device number of the first plug
};

class UsbfsBridge final {
  public:
    // Makes the process's test bed, which must come before anything in the process lists USB devices:
    // libusb learns of devices from the uevents of the test bed it first saw. Returns why this process
    // cannot emulate usbfs, or empty when it can. Any thread.
    static std::string prepare();

    // Plugs `scanner` in at `where` on the process's test bed (made in the temporary folder with the
    // first bridge, removed at exit). Owner thread only.
    explicit UsbfsBridge(std::shared_ptr<sim::SimScanner> scanner, UsbLocation where = {});
    UsbfsBridge(const UsbfsBridge&) = delete;
    UsbfsBridge& operator=(const UsbfsBridge&) = delete;
    ~UsbfsBridge();

    // The interface path of the scanner as the libusb listing names it. Any thread.
    std::u16string path() const;
    // The native device node of the current plug, "/dev/bus/usb/BBB/DDD". Any thread.
    std::string node() const;
    // The test bed's root folder. Any thread.
    std::filesystem::path root() const;

    // Unplugging the scanner removes its node and sysfs entry; plugging it back makes them again with the
    // next device number, as the kernel does. The scanner's own unplug (a disconnect fault) removes them
    // too. Owner thread.
    void unplug();
    void plug();

    // Binds a kernel driver of that name to the scanner's interface, as a kernel that took the device for
    // another class would; the names of the drivers detached since, in order. Any thread.
    void bindKernelDriver(std::string name);
    std::vector<std::string> detachedDrivers() const;

    // The usbfs requests the handler has seen, by name ("SUBMITURB", "DISCARDURB", ...), in order, and
    // those it did not know (as hex numbers). Any thread.
    std::vector<std::string> requests() const;
    std::vector<std::string> unknownRequests() const;
    // Waits until `count` URBs are submitted and not yet reaped or discarded (false after 10 s).
    bool waitUntilInFlight(std::size_t count) const;

    class Handler;

  private:
    std::shared_ptr<Handler> handler_;
};

}  // namespace kdx::testing
