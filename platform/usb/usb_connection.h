#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include "platform/base/types.h"
#include "platform/devices/device_interface_path.h"
#include "platform/devices/usb_transfer.h"

namespace plat::detail {

// One open of a USB device by a back end: the libusb device, an in-process simulated device or a
// simulated device served by a daemon of the prefix.
class UsbConnection {
  public:
    virtual ~UsbConnection() = default;  // called once every transfer has completed
    // Starts a transfer; `done` is called exactly once, on any thread, possibly before submit returns.
    // `landing` (empty for none) is the caller's memory for the bytes a device-to-host transfer brings; a
    // back end may receive them there directly, up to its size, and then completes with `in` lying at
    // `landing.data()`. It writes there only until it calls `done`.
    virtual void submit(std::uint64_t id, const UsbTransfer& transfer, std::span<std::uint8_t> landing,
                        UsbCompletion done) = 0;
    // Asks for transfer `id` to end soon; its completion follows (with Cancelled unless it finished).
    virtual void cancel(std::uint64_t id) = 0;
    // Gives up transfer `id`, whose cancel the device end did not complete in time. True when the back end
    // has called its completion (Cancelled), will not call it again, and counts as gone from then on (every
    // later transfer completes with Gone); false when it cannot give a transfer up safely and the caller
    // must keep waiting for the completion.
    virtual bool abandon(std::uint64_t /*id*/) { return false; }
};

// Opens the simulated device of `id` (attached in this process, else served in the prefix): 0 with the
// connection, ERROR_FILE_NOT_FOUND when there is none, or the device's refusal.
DWORD openSimulatedConnection(const UsbInterfaceId& id, std::unique_ptr<UsbConnection>& connection);

// Opens the attached USB scanner of `id`: 0, ERROR_FILE_NOT_FOUND when none is attached there, or why it
// cannot be opened.
DWORD openLibusbConnection(const UsbInterfaceId& id, std::unique_ptr<UsbConnection>& connection);

}  // namespace plat::detail
