/*
 * Owns an overlapped handle to the device path and runs reads, writes and control calls through
 * RunAttempts. Each attempt issues the call, waits with a message pump up to m_dwIoTimeout, and
 * cancels and waits out an operation that failed or timed out. When retry is asked, a first
 * failure with access denied or not connected closes and reopens the handle and tries once more. A
 * name change reopens only an open device.
 */
#include "lld/transport/device.h"

#include "platform/base/last_error.h"
#include "platform/base/win32_error.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "support/message_pump.h"

namespace {

constexpr DWORD kReadWrite = 0xC0000000;
// Overlapped mode lets each transfer wait on an event with a timeout and be cancelled.
constexpr DWORD kOpenFlags =
    plat::FILE_FLAG_OVERLAPPED | plat::FILE_FLAG_SESSION_AWARE | plat::FILE_ATTRIBUTE_SYSTEM;

}  // namespace

CDevice::CDevice() : CDevice(u"Device Driver") {}

CDevice::CDevice(const char16_t* featureLiteral) : LoggingMixin(featureLiteral) {}

CDevice::~CDevice() {
    CDevice::Close();
}

// An unchanged path does nothing, so no reopen or log occurs.
void CDevice::SetUniqueName(const std::u16string& strPath) {
    if (strPath == m_strUniqueName) return;
    m_strUniqueName = strPath;
    LogInfo(u"SetUniqueName called with %s", m_strUniqueName);
    UniqueNameChanged();
}

std::u16string CDevice::GetUniqueName() const {
    return m_strUniqueName;
}

// A closed device stays closed; the new name is used at the next Open.
void CDevice::UniqueNameChanged() {
    if (m_hDeviceFile == plat::INVALID_HANDLE_VALUE) return;
    LogInfo(u"UniqueNameChanged Entered, closing and re-opening device");
    Close();
    Open();
    LogInfo(u"UniqueNameChanged Exit");
}

bool CDevice::Open() {
    // An open handle counts as success even if the name has changed since; a failed open records
    // the error code.
    if (m_hDeviceFile != plat::INVALID_HANDLE_VALUE) return true;
    m_hDeviceFile =
        plat::CreateFileW(m_strUniqueName.c_str(), kReadWrite, plat::FILE_SHARE_READ | plat::FILE_SHARE_WRITE,
                          nullptr, plat::OPEN_EXISTING, kOpenFlags, nullptr);
    if (m_hDeviceFile == plat::INVALID_HANDLE_VALUE) {
        m_dwLastError = plat::GetLastError();
        LogError(u"Device Open failed.\nDevice %s.\nGetLastError = 0x%08X", m_strUniqueName, m_dwLastError);
        return false;
    }
    return true;
}

bool CDevice::Close() {
    if (m_hDeviceFile == plat::INVALID_HANDLE_VALUE) return false;
    LogInfo(u"Closing Device Handle 0x%X",
            static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(m_hDeviceFile)));
    const BOOL closed = plat::CloseHandle(m_hDeviceFile);
    // The handle is forgotten even when CloseHandle fails, so a later Open starts fresh.
    m_hDeviceFile = plat::INVALID_HANDLE_VALUE;
    return closed != FALSE;
}

bool CDevice::IoErrorOccurred(DWORD dwError, int nRetryCount, int /*nDirection*/) {
    // Recovery runs only on the first failure, for access denied or not connected, with a handle
    // open; true tells RunAttempts to try once more.
    if (m_hDeviceFile == plat::INVALID_HANDLE_VALUE || nRetryCount != 0 ||
        (dwError != plat::ERROR_ACCESS_DENIED && dwError != plat::ERROR_DEVICE_NOT_CONNECTED))
        return false;
    LogWarn(u"Attempting recovery from possible device disconnection");
    Close();
    const bool reopened = Open();
    if (reopened)
        LogWarn(u"Recovered from device disconnection");
    else
        LogError(u"Failed to recover from device disconnection");
    return reopened;
}

// One attempt after the other, each with its own overlapped block and the device's one event: an attempt's
// operation has completed, by its result or by its cancel, before the next one starts.
template <class Issue>
bool CDevice::RunAttempts(int nDirection, bool bRetry, const char16_t* failureText, DWORD& dwBytes,
                          Issue issue) {
    // Example: a first failure with ERROR_DEVICE_NOT_CONNECTED and bRetry reopens and retries with
    // count 1; a second failure then gets false from IoErrorOccurred and the attempt returns
    // false.
    for (int nRetryCount = 0;;) {
        dwBytes = 0;
        m_dwLastError = 0;
        // The manual-reset event is created on first use and kept for later transfers.
        if (!m_ioEvent) m_ioEvent.reset(plat::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!m_ioEvent) return false;
        plat::OVERLAPPED overlapped{};
        overlapped.hEvent = m_ioEvent.get();
        bool good = false;
        DWORD transferred = 0;
        if (issue(overlapped, transferred)) {
            good = true;
        } else {
            m_dwLastError = plat::GetLastError();
            // Only a pending operation is waited for; any other error fails the attempt at once.
            if (m_dwLastError == plat::ERROR_IO_PENDING &&
                WaitOverlappedResult(&overlapped, m_dwIoTimeout, &transferred)) {
                m_dwLastError = 0;
                good = true;
            } else {
                LogError(failureText, m_dwLastError);
            }
        }
        // Bytes are reported only for a successful attempt, so a failed one reports 0.
        if (good) dwBytes = transferred;
        if (m_dwLastError != 0 && bRetry) {
            const bool again = IoErrorOccurred(m_dwLastError, nRetryCount, nDirection);
            ++nRetryCount;
            if (again) continue;
        }
        return good;
    }
}

DWORD CDevice::Read(void* pBuffer, DWORD dwSize, bool bRetry) {
    DWORD bytes = 0;
    RunAttempts(kDirectionRead, bRetry, u"Device Read failed, GetLastError = 0x%08X", bytes,
                [&](plat::OVERLAPPED& o, DWORD& n) {
                    return plat::ReadFile(m_hDeviceFile, pBuffer, dwSize, &n, &o);
                });
    return bytes;
}

DWORD CDevice::Write(const void* pBuffer, DWORD dwSize, bool bRetry) {
    DWORD bytes = 0;
    RunAttempts(kDirectionWrite, bRetry, u"Device Write failed, GetLastError = 0x%08X", bytes,
                [&](plat::OVERLAPPED& o, DWORD& n) {
                    return plat::WriteFile(m_hDeviceFile, pBuffer, dwSize, &n, &o);
                });
    return bytes;
}

BOOL CDevice::DeviceIoControl(DWORD dwCode, void* pIn, DWORD dwInSize, void* pOut, DWORD dwOutSize,
                              DWORD* pdwReturned, bool bRetry) {
    DWORD bytes = 0;
    const bool good = RunAttempts(
        pOut ? kDirectionRead : kDirectionWrite, bRetry, u"DeviceIoControl failed, GetLastError = 0x%08X",
        bytes, [&](plat::OVERLAPPED& o, DWORD& n) {
            return plat::DeviceIoControl(m_hDeviceFile, dwCode, pIn, dwInSize, pOut, dwOutSize, &n, &o);
        });
    if (pdwReturned) *pdwReturned = bytes;
    return good ? TRUE : FALSE;
}

bool CDevice::WaitOverlappedResult(plat::OVERLAPPED* pOverlapped, DWORD dwTimeout, DWORD* pdwBytes) {
    const DWORD wait = WaitWithMessagePump(pOverlapped->hEvent, dwTimeout);
    if (wait == plat::WAIT_OBJECT_0) {
        // The event is already signalled, so the result is read without blocking; it is reset by
        // hand because it is manual-reset and reused.
        if (plat::GetOverlappedResult(m_hDeviceFile, pOverlapped, pdwBytes, FALSE)) {
            plat::ResetEvent(pOverlapped->hEvent);
            return true;
        }
        m_dwLastError = plat::GetLastError();
    } else if (wait == plat::WAIT_TIMEOUT) {
        m_dwLastError = plat::WAIT_TIMEOUT;
    }
    // A failed result or a timeout leaves its code in m_dwLastError before the cancel; other wait
    // answers keep the pending code.
    CancelAndWait(pOverlapped);
    return false;
}

// The cancelled operation may still be writing the block and the buffer until it has completed.
void CDevice::CancelAndWait(plat::OVERLAPPED* pOverlapped) {
    plat::CancelIo(m_hDeviceFile);
    DWORD ignored = 0;
    // Blocking until completion lets the stack block be released afterwards; the count is
    // discarded because the attempt has already failed.
    plat::GetOverlappedResult(m_hDeviceFile, pOverlapped, &ignored, TRUE);
}
