#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "platform/base/export.h"
#include "platform/devices/device_interface_path.h"
#include "platform/devices/usb_transfer.h"

// The device end of a simulated USB cable, and where simulated devices are found.
//
// A simulated device is attached in one of two ways: in this process (a unit test hands the object to
// attachSimulatedDevice), or in the prefix, where a daemon serves it on a Unix socket in
// simulatedDeviceFolder() so the processes of the prefix share it. Either way the device file opens it by
// its interface path and the enumeration lists it.
namespace plat {

// The identity a simulated device reports in its descriptors.
struct SimulatedDeviceIdentity {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::u16string instance;  // the instance part of its interface path: letters, digits, '&', '_', '.', '-'
};

// Implemented by the simulator. Each open of the device file is a session; the platform calls these from
// its I/O threads and from the callers' threads, so every operation must be safe on any thread and must
// never call a completion while holding a lock a completion might need.
class PLAT_API SimulatedUsbDevice {
  public:
    virtual ~SimulatedUsbDevice();

    virtual SimulatedDeviceIdentity identity() const = 0;
    // A new session: Completed, or why the device refuses it (NoSuchDevice while unplugged,
    // AccessDenied, Busy, Gone).
    virtual UsbStatus open(std::uint64_t session) = 0;
    // The session ends; its transfers have all completed before this is called.
    virtual void close(std::uint64_t session) = 0;
    // Starts transfer `id` of a session; `done` is called exactly once.
    virtual void submit(std::uint64_t session, std::uint64_t id, const UsbTransfer& transfer,
                        UsbCompletion done) = 0;
    // Asks the device to end transfer `id` at once (with Cancelled, unless it completed already). The
    // completion must have been called by the time this returns.
    virtual void cancel(std::uint64_t session, std::uint64_t id) = 0;
};

// A process-unique session number. Any thread.
PLAT_API std::uint64_t newSimulatedSession() noexcept;

// Attaches an in-process device; returns its interface path (empty when the identity makes no valid path
// or a device of that path is attached already). Any thread.
PLAT_API std::u16string attachSimulatedDevice(std::shared_ptr<SimulatedUsbDevice> device);
// Detaches it: it is no longer listed nor opened (open device files keep their sessions). Any thread.
PLAT_API void detachSimulatedDevice(std::u16string_view path);
// The in-process device of `id`, or null. Any thread.
PLAT_API std::shared_ptr<SimulatedUsbDevice> findSimulatedDevice(const UsbInterfaceId& id);
// The interface paths of the in-process devices, sorted. Any thread.
PLAT_API std::vector<std::u16string> attachedSimulatedDevices();

// Told of every attach (true) and detach (false) that changed the in-process devices, after the change,
// with the device's interface path. Replaces the previous listener and returns it; an empty one removes
// it. The listener runs on the attaching thread with a lock held that the next listener change takes, so
// it must not install a listener itself. Any thread.
using AttachListener = std::function<void(bool attached, std::u16string_view path)>;
PLAT_API AttachListener setAttachListener(AttachListener listener);

// The prefix folder of the daemons' device sockets. Any thread.
PLAT_API std::filesystem::path simulatedDeviceFolder();
// Makes that folder where it is missing, owner-only, and so the prefix folder and its "devices" folder
// where they are missing: whoever may add or remove a socket there makes devices arrive and leave for
// every process of the prefix. Folders that exist are left as they are. 0 or an errno value. Any thread.
PLAT_API int createSimulatedDeviceFolder();
// The socket a daemon serves `id` on: "<vid>-<pid>-<instance>" (lower-case hex) in that folder; nothing
// when the instance holds characters other than those allowed above. Any thread.
PLAT_API std::optional<std::filesystem::path> simulatedDeviceSocket(const UsbInterfaceId& id);
// The id a socket of that folder is named for; nothing for a name of another form. Any thread.
PLAT_API std::optional<UsbInterfaceId> simulatedDeviceOfSocket(std::string_view fileName);
// The ids of the sockets in the folder that a daemon listens on, sorted by name. Any thread.
PLAT_API std::vector<UsbInterfaceId> listeningSimulatedDevices();

}  // namespace plat
