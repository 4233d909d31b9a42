/*
 * Adds USB pipe handling to the device file. A path change rereads the product id from the path. A
 * general failure on the first attempt resets the pipe of that direction. Opening can drain stale
 * data: reads with a short time-out run between two pairs of pipe resets.
 */
#include "lld/transport/usb_device.h"

#include "platform/base/win32_error.h"
#include "platform/devices/device_interface_path.h"
#include "support/model_usb_ids.h"

CUSBDevice::CUSBDevice() : CDevice(u"USB Device") {}

void CUSBDevice::UniqueNameChanged() {
    CDevice::UniqueNameChanged();
    // A path without "pid_" leaves the product id as it was.
    if (const auto product = plat::productIdAfterFirstPid(m_strUniqueName)) m_dwProductId = *product;
    m_dwVendorId = kKdxVendorId;
    LogInfo(u"Detected VID = 0x%04X, PID = 0x%04X", m_dwVendorId, m_dwProductId);
}

bool CUSBDevice::IoErrorOccurred(DWORD dwError, int nRetryCount, int nDirection) {
    const bool retry = CDevice::IoErrorOccurred(dwError, nRetryCount, nDirection);
    // The reset is tried only when the base declines a retry, on the first attempt, and for
    // ERROR_GEN_FAILURE; the reset's success then becomes the retry decision.
    if (!retry && nRetryCount == 0 && dwError == plat::ERROR_GEN_FAILURE)
        return ResetPipe(nDirection == kDirectionWrite ? plat::PIPE_BULK_OUT : plat::PIPE_BULK_IN);
    return retry;
}

bool CUSBDevice::ResetPipe(DWORD dwPipe) {
    LogInfo(u"Executing Reset on Pipe %d", dwPipe);
    DWORD returned = 0;
    // The reset itself is issued without retries.
    return DeviceIoControl(plat::IOCTL_RESET_PIPE, &dwPipe, sizeof(dwPipe), nullptr, 0, &returned, false) !=
           FALSE;
}

void CUSBDevice::CancelIo(DWORD dwPipe) {
    LogInfo(u"Executing Cancel IO on Pipe %d", dwPipe);
    DWORD returned = 0;
    DeviceIoControl(plat::IOCTL_CANCEL_IO, &dwPipe, sizeof(dwPipe), nullptr, 0, &returned, false);
}

bool CUSBDevice::OpenDevice(bool bDrain) {
    const bool opened = Open();
    if (!opened || !bDrain) return opened;
    ResetPipe(plat::PIPE_BULK_OUT);
    ResetPipe(plat::PIPE_BULK_IN);
    // The short time-out lets a read with nothing pending end quickly instead of waiting the
    // default 10 s.
    m_dwIoTimeout = 100;
    LogInfo(u"Timeout set to %d ms", m_dwIoTimeout);
    // A read that brings nothing within the short time-out is the normal end: nothing more was pending.
    bool emptied = false;
    BYTE piece[1024];
    for (DWORD n = 0; n < m_dwDrainReadLimit && !emptied; ++n)
        emptied = Read(piece, sizeof(piece), false) == 0;
    ResetPipe(plat::PIPE_BULK_OUT);
    ResetPipe(plat::PIPE_BULK_IN);
    // The default time-out comes back whether or not the drain emptied the pipe.
    m_dwIoTimeout = 10000;
    // A pipe still delivering after m_dwDrainReadLimit reads is given up: the device is closed and
    // the open fails.
    if (!emptied) {
        Close();
        return false;
    }
    return true;
}
