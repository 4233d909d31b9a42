#include "lld/transport/usb_device.h"

#include "platform/base/win32_error.h"
#include "support/model_usb_ids.h"

namespace {

// The hexadecimal digits right after the first "pid_"; nothing when the path has no "pid_".
bool ProductIdFromPath(const std::u16string& path, DWORD& id) {
    const std::size_t at = path.find(u"pid_");
    if (at == std::u16string::npos) return false;
    DWORD value = 0;
    for (std::size_t i = at + 4; i < path.size(); ++i) {
        const char16_t c = path[i];
        const int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                          : c >= u'a' && c <= u'f' ? c - u'a' + 10
                          : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                   : -1;
        if (digit < 0) break;
        value = value * 16 + static_cast<DWORD>(digit);
    }
    id = value;
    return true;
}

}  // namespace

CUSBDevice::CUSBDevice() : CDevice(u"USB Device") {}

void CUSBDevice::UniqueNameChanged() {
    CDevice::UniqueNameChanged();
    ProductIdFromPath(m_strUniqueName, m_dwProductId);
    m_dwVendorId = kKdxVendorId;
    LogInfo(u"Detected VID = 0x%04X, PID = 0x%04X", m_dwVendorId, m_dwProductId);
}

bool CUSBDevice::IoErrorOccurred(DWORD dwError, int nRetryCount, int nDirection) {
    const bool retry = CDevice::IoErrorOccurred(dwError, nRetryCount, nDirection);
    if (!retry && nRetryCount == 0 && dwError == plat::ERROR_GEN_FAILURE)
        return ResetPipe(nDirection == kDirectionWrite ? plat::PIPE_BULK_OUT : plat::PIPE_BULK_IN);
    return retry;
}

bool CUSBDevice::ResetPipe(DWORD dwPipe) {
    LogInfo(u"Executing Reset on Pipe %d", dwPipe);
    DWORD returned = 0;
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
    m_dwIoTimeout = 100;
    LogInfo(u"Timeout set to %d ms", m_dwIoTimeout);
    // A read that brings nothing within the short time-out is the normal end: nothing more was pending.
    bool emptied = false;
    BYTE piece[1024];
    for (DWORD n = 0; n < m_dwDrainReadLimit && !emptied; ++n)
        emptied = Read(piece, sizeof(piece), false) == 0;
    ResetPipe(plat::PIPE_BULK_OUT);
    ResetPipe(plat::PIPE_BULK_IN);
    m_dwIoTimeout = 10000;
    if (!emptied) {
        Close();
        return false;
    }
    return true;
}
