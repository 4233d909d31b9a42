#include "lld/core/buttons_thread.h"

#include <algorithm>
#include <array>
#include "lld/contract/result_codes.h"
#include "platform/base/last_error.h"
#include "platform/base/named_thread.h"
#include "platform/base/win32_error.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/wait.h"
#include "platform/usb/device_file.h"
#include "support/traced_call.h"

namespace {

constexpr DWORD kPacketSize = 16;

// Pause before opening a device again that keeps refusing right after it was opened, doubling from the
// first to the last value.
constexpr DWORD kFirstBackOffMs = 100;
constexpr DWORD kLastBackOffMs = 500;

}  // namespace

ButtonsThread::ButtonsThread(std::u16string devicePath, plat::UniqueHandle token,
                             plat::UniqueHandle startEvent, plat::UniqueHandle endEvent,
                             std::shared_ptr<ButtonTable> table, const LoggingMixin& logging)
    : m_strDevicePath(std::move(devicePath)),
      m_hToken(std::move(token)),
      m_hStartEvent(std::move(startEvent)),
      m_hEndEvent(std::move(endEvent)),
      m_pTable(std::move(table)),
      m_logging(logging) {}

DWORD ButtonsThread::ThreadProc(void* parameter) {
    const std::unique_ptr<std::shared_ptr<ButtonsThread>> self(
        static_cast<std::shared_ptr<ButtonsThread>*>(parameter));
    plat::nameCurrentThread("kdx-buttons");
    (*self)->Run();
    return 0;
}

void ButtonsThread::Run() {
    TracedCall trace(m_logging, u"ButtonsThread");
    m_dwThreadError = 0;
    plat::UniqueHandle requestEvent(plat::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!requestEvent) {
        m_logging.LogError(u"ButtonsThread failed because CreateEvent() failed");
        m_dwThreadError = ZRNLLD_ERR_OUT_OF_MEMORY;
    } else if (!OpenDevice()) {
        m_logging.LogError(u"ButtonsThread failed because CreateFile() failed");
        m_dwThreadError = ZRNLLD_ERR_CANNOT_CONNECT;
    } else {
        Listen(requestEvent.get());
    }
    m_hDevice.reset();
    requestEvent.reset();
    m_bFinished = true;
    plat::SetEvent(m_hToken.get());
    plat::SetEvent(m_hStartEvent.get());
}

bool ButtonsThread::OpenDevice() {
    const HANDLE device =
        plat::CreateFileW(m_strDevicePath.c_str(), plat::GENERIC_READ | plat::GENERIC_WRITE,
                          plat::FILE_SHARE_READ | plat::FILE_SHARE_WRITE, nullptr, plat::OPEN_EXISTING,
                          plat::FILE_FLAG_OVERLAPPED | plat::FILE_ATTRIBUTE_SYSTEM, nullptr);
    if (device == plat::INVALID_HANDLE_VALUE) return false;
    m_hDevice.reset(device);
    return true;
}

void ButtonsThread::Listen(HANDLE hRequestEvent) {
    std::array<BYTE, kPacketSize> packet{};
    DWORD dwFailures = 0;  // failed requests since the last one that completed
    for (;;) {
        plat::OVERLAPPED overlapped{};
        overlapped.hEvent = hRequestEvent;
        DWORD dwReturned = 0;
        if (!plat::DeviceIoControl(m_hDevice.get(), plat::IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0,
                                   packet.data(), kPacketSize, &dwReturned, &overlapped)) {
            const DWORD dwError = plat::GetLastError();
            if (dwError != plat::ERROR_IO_PENDING) {
                if (!Recover(dwError, dwFailures)) return;
                continue;
            }
        }
        m_dwThreadError = 0;
        plat::SetEvent(m_hStartEvent.get());

        // The end event first, so a stop is seen even while reports keep arriving.
        const HANDLE waits[] = {m_hEndEvent.get(), hRequestEvent};
        if (plat::WaitForMultipleObjects(2, waits, FALSE, plat::INFINITE) != plat::WAIT_OBJECT_0 + 1) {
            plat::CancelIo(m_hDevice.get());
            return;
        }
        DWORD dwBytes = 0;
        if (!plat::GetOverlappedResult(m_hDevice.get(), &overlapped, &dwBytes, FALSE)) {
            // A request that ends in an error is handled as one refused with it, so a failing device is
            // never asked again at the rate it fails.
            if (!Recover(plat::GetLastError(), dwFailures)) return;
            continue;
        }
        dwFailures = 0;
        if (dwBytes) m_pTable->Record(std::span<const BYTE>(packet).first(std::min(dwBytes, kPacketSize)));
        plat::ResetEvent(hRequestEvent);
    }
}

// A refused request: a device that went away (access denied, not connected) is opened again; any other
// refusal ends the thread. False when the thread is to end.
bool ButtonsThread::Recover(DWORD dwError, DWORD& dwFailures) {
    m_dwThreadError = kRequestRefused;
    if (dwError != plat::ERROR_ACCESS_DENIED && dwError != plat::ERROR_DEVICE_NOT_CONNECTED) return false;
    m_hDevice.reset();
    if (!OpenDevice()) {
        m_dwThreadError = ZRNLLD_ERR_CANNOT_CONNECT;
        return false;
    }
    ++dwFailures;
    return dwFailures == 1 || BackOff(dwFailures);
}

// Waits before the next request to a device that opens but keeps refusing; false when the end event came
// meanwhile.
bool ButtonsThread::BackOff(DWORD dwFailures) {
    const DWORD dwShift = std::min<DWORD>(dwFailures - 2, 8);
    const DWORD dwDelay = std::min(kFirstBackOffMs << dwShift, kLastBackOffMs);
    return plat::WaitForSingleObject(m_hEndEvent.get(), dwDelay) == plat::WAIT_TIMEOUT;
}
