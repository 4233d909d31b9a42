#pragma once
#include <chrono>
#include <cstdint>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/kernel/kernel_types.h"

// The still-image device file: a USB imaging device opened by its interface path, with overlapped reads
// from the bulk-in pipe, writes to the bulk-out pipe and the driver's I/O controls.
//
// A path is opened only when the enumeration lists it (a USB device of the path's own ids on this machine,
// or a simulated device of the prefix or of this process), through the back end the listing names;
// anything else fails with 2 and is never opened as a file. Each open is a separate handle of the kernel's
// handle table (CloseHandle closes it); several opens of one device in one process share the device.
//
// Overlapped operations: the call starts the transfer and returns TRUE when it finished at once, else FALSE
// with 997 (ERROR_IO_PENDING) or the error that refused it. The OVERLAPPED block, its event and the buffer
// must stay valid until the operation has completed; completion writes the buffer, then the block, then
// sets the event. Internal holds the platform error number of the operation (997 while it runs),
// InternalHigh the bytes moved. Without an OVERLAPPED block the call waits for the transfer itself.
//
// Errors: a halted endpoint or a wire error 31, a refusing device or a busy interface 5, an unplugged
// device 1167, a transfer time-out 258, a closed handle 6, a cancelled operation 995, a bad argument 87, an
// unknown control code 1.
namespace plat {

inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr DWORD FILE_FLAG_SESSION_AWARE = 0x00800000;
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;

// Control codes of the still-image driver. The pipe codes take a 4-byte pipe number as input.
inline constexpr DWORD IOCTL_CANCEL_IO = 0x80002004;             // gives up the pipe's pending transfers
inline constexpr DWORD IOCTL_WAIT_ON_DEVICE_EVENT = 0x80002008;  // reads the interrupt pipe into the output
inline constexpr DWORD IOCTL_RESET_PIPE = 0x8000201C;            // clears a halted pipe
inline constexpr DWORD IOCTL_SEND_USB_REQUEST = 0x80002024;      // a control request, input IO_BLOCK_EX

// Pipe numbers of the pipe codes.
inline constexpr DWORD PIPE_BULK_IN = 1;
inline constexpr DWORD PIPE_BULK_OUT = 2;

struct OVERLAPPED {
    std::uintptr_t Internal = 0;      // the operation's error number; 997 while it runs
    std::uintptr_t InternalHigh = 0;  // bytes moved
    DWORD Offset = 0;                 // unused by devices
    DWORD OffsetHigh = 0;
    HANDLE hEvent = nullptr;  // manual-reset event: reset when the operation starts, set when it completes
};

// A control request of IOCTL_SEND_USB_REQUEST. Host to device, uLength bytes at pbyData are sent; device
// to host, up to uLength bytes come back into the control call's output buffer.
struct IO_BLOCK_EX {
    ULONG uOffset = 0;  // wValue
    ULONG uLength = 0;  // wLength
    BYTE* pbyData = nullptr;
    ULONG uIndex = 0;  // wIndex
    BYTE bRequest = 0;
    BYTE bmRequestType = 0;
    BYTE fTransferDirectionIn = 0;
};

// Opens a device by interface path. Access, sharing and flags are accepted as the imaging driver takes
// them; the disposition must be OPEN_EXISTING (else 87). INVALID_HANDLE_VALUE with 2 for a path that names
// no present device, 5 when the device or another process holds it, 1167 when it went away meanwhile.
// Any thread.
PLAT_API HANDLE CreateFileW(const char16_t* path, DWORD desiredAccess, DWORD shareMode,
                            const SECURITY_ATTRIBUTES* security, DWORD creationDisposition, DWORD flags,
                            HANDLE templateFile);

// Reads the bulk-in pipe. Any thread.
PLAT_API BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead,
                       OVERLAPPED* overlapped);
// Writes the bulk-out pipe. Any thread.
PLAT_API BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
                        OVERLAPPED* overlapped);
// One of the control codes above. Any thread.
PLAT_API BOOL DeviceIoControl(HANDLE file, DWORD controlCode, void* inBuffer, DWORD inSize, void* outBuffer,
                              DWORD outSize, DWORD* bytesReturned, OVERLAPPED* overlapped);

// The result of an overlapped operation. With `wait`, blocks until it has completed; without, FALSE with
// 996 (ERROR_IO_INCOMPLETE) while it runs. Otherwise TRUE with the bytes moved, or FALSE with the
// operation's error. Any thread.
PLAT_API BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* bytesTransferred, BOOL wait);

// Cancels the operations the calling thread started on the handle, and returns once they have completed
// (with 995, or their own result when they finished first), so their buffers are no longer written.
// A device end that does not complete the cancel within kDeviceEndBound (a stopped simulator daemon) has
// its operations completed here with 995, and the handle counts as unplugged: its later operations fail
// with 1167. Calling thread's operations only.
PLAT_API BOOL CancelIo(HANDLE file);

namespace detail {

// How long the device end of a simulated device may take to complete a cancel or to answer an open; an
// open it does not answer in time fails with 121 (ERROR_SEM_TIMEOUT).
inline constexpr std::chrono::milliseconds kDeviceEndBound{3000};
// Test seam: the bound in force (kDeviceEndBound until set). Any thread.
PLAT_API void setDeviceEndBound(std::chrono::milliseconds bound) noexcept;
PLAT_API std::chrono::milliseconds deviceEndBound() noexcept;

}  // namespace detail
}  // namespace plat
