#pragma once
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/devices/shared_bytes.h"

// What travels on a USB cable between the host's device file and a device, in the terms both back ends
// (libusb and the simulated scanner) share: the endpoints the still-image driver uses, one transfer, and the
// conditions a transfer can end with. The conditions map to the platform's error numbers in one table, so
// every back end reports a stall, a time-out or an unplugged device with the same number.
namespace plat {

// The endpoints of an imaging device: the default control pipe, the first bulk-in, bulk-out and
// interrupt-in endpoints of its interface.
enum class UsbPipe : std::uint8_t { Control, BulkIn, BulkOut, InterruptIn };

enum class UsbOp : std::uint8_t {
    Transfer,   // data on the pipe: a control request, or a bulk or interrupt transfer
    ResetPipe,  // clears a halted endpoint
    AbortPipe,  // the host gave up the pipe's pending transfers
};

// A control request's setup packet. Bit 7 of requestType set means device to host.
struct UsbSetup {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;

    friend bool operator==(const UsbSetup&, const UsbSetup&) = default;
};

struct UsbTransfer {
    UsbOp op = UsbOp::Transfer;
    UsbPipe pipe = UsbPipe::Control;
    UsbSetup setup;                 // control transfers only
    std::vector<std::uint8_t> out;  // the bytes a host-to-device transfer sends
    std::uint32_t inLength = 0;     // how many bytes a device-to-host transfer may bring

    bool isIn() const noexcept {
        return op == UsbOp::Transfer &&
               (pipe == UsbPipe::Control ? (setup.requestType & 0x80) != 0 : pipe != UsbPipe::BulkOut);
    }
};

enum class UsbStatus : std::uint8_t {
    Completed,
    Pending,
    Stall,         // the endpoint is halted
    IoError,       // a transfer error on the wire
    AccessDenied,  // the device or interface refuses this process
    Busy,          // another process holds the interface
    Gone,          // unplugged
    TimedOut,
    NoSuchDevice,  // nothing answers to the path
    Closed,        // the handle or connection was closed under the operation
    Cancelled,
};

// The platform number of a condition: Completed 0, Pending 997, Stall and IoError 31, AccessDenied and
// Busy 5, Gone 1167, TimedOut 258, NoSuchDevice 2, Closed 6, Cancelled 995. Any thread.
PLAT_API DWORD win32FromUsbStatus(UsbStatus status) noexcept;

// "Completed", "Stall", ...: for records and test output. Any thread.
PLAT_API std::string_view usbStatusName(UsbStatus status) noexcept;

// How a transfer ended: its condition, the bytes a device-to-host transfer brought, and the count moved
// (the size of `in`, or for a host-to-device transfer the bytes the device took). `in` may share the
// device's buffer: the host copies it once, into the caller's buffer.
struct UsbResult {
    UsbStatus status = UsbStatus::Completed;
    SharedBytes in;
    std::uint32_t transferred = 0;
};

// Called exactly once per submitted transfer, on any thread, possibly before submit returns.
using UsbCompletion = std::function<void(UsbResult)>;

}  // namespace plat
