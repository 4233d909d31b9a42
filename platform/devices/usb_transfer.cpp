/*
 * Maps each UsbStatus to its platform error number and its name through one table, which both
 * lookups search linearly. Several statuses share a number, for example Stall and IoError, so the
 * number alone cannot tell them apart.
 */
#include "platform/devices/usb_transfer.h"

#include "platform/base/win32_error.h"

namespace plat {
namespace {

struct Row {
    UsbStatus status;
    DWORD error;
    std::string_view name;
};

// The one table both back ends report through.
constexpr Row kRows[] = {
    {UsbStatus::Completed, ERROR_SUCCESS, "Completed"},
    {UsbStatus::Pending, ERROR_IO_PENDING, "Pending"},
    {UsbStatus::Stall, ERROR_GEN_FAILURE, "Stall"},
    {UsbStatus::IoError, ERROR_GEN_FAILURE, "IoError"},
    {UsbStatus::AccessDenied, ERROR_ACCESS_DENIED, "AccessDenied"},
    {UsbStatus::Busy, ERROR_ACCESS_DENIED, "Busy"},
    {UsbStatus::Gone, ERROR_DEVICE_NOT_CONNECTED, "Gone"},
    {UsbStatus::TimedOut, WAIT_TIMEOUT, "TimedOut"},
    {UsbStatus::NoSuchDevice, ERROR_FILE_NOT_FOUND, "NoSuchDevice"},
    {UsbStatus::Closed, ERROR_INVALID_HANDLE, "Closed"},
    {UsbStatus::Cancelled, ERROR_OPERATION_ABORTED, "Cancelled"},
};

const Row* find(UsbStatus status) noexcept {
    for (const Row& row : kRows)
        if (row.status == status) return &row;
    return nullptr;
}

}  // namespace

DWORD win32FromUsbStatus(UsbStatus status) noexcept {
    const Row* row = find(status);
    // A status with no row gives ERROR_GEN_FAILURE here and "?" from usbStatusName.
    return row ? row->error : ERROR_GEN_FAILURE;
}

std::string_view usbStatusName(UsbStatus status) noexcept {
    const Row* row = find(status);
    return row ? row->name : std::string_view("?");
}

}  // namespace plat
