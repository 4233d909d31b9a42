// The cross-process objects of a driver object: the per-device semaphore, the old-driver token and the
// wake-up event.
#include "lld/contract/result_codes.h"
#include "lld/core/named_objects.h"
#include "lld/core/vivid_avadov_ava.h"
#include "platform/base/last_error.h"
#include "platform/base/win32_error.h"
#include "platform/kernel/events_semaphores.h"
#include "support/device_path_names.h"
#include "support/message_pump.h"

// The name is built from the prefix and the device path and opened or created, so every object for
// the same device shares one semaphore. A failure is reported as out of memory.
DWORD VIVIDAvadovAVA::CreateScannerSemaphore(const std::u16string& prefix) {
    const std::u16string name = scannerSemaphoreName(prefix, m_strDevicePath);
    m_hScannerSemaphore = OpenOrCreateTokenSemaphore(name);
    if (m_hScannerSemaphore) return 0;
    LogError(u"OpenScanner failed to create named semaphore - %s", name);
    return ZRNLLD_ERR_OUT_OF_MEMORY;
}

// The semaphore is created on first use from m_strSemaphorePrefix.
DWORD VIVIDAvadovAVA::ReserveScannerSemaphore(DWORD dwTimeoutMs) {
    if (!m_hScannerSemaphore) {
        if (const DWORD code = CreateScannerSemaphore(m_strSemaphorePrefix)) return code;
    }
    // Another holder may keep it for as long as its client likes: a thread told to end stops waiting.
    const DWORD wait = WaitWithMessagePumpUntilQuit(m_hScannerSemaphore.get(), dwTimeoutMs);
    if (wait == plat::WAIT_OBJECT_0) return 0;
    // The last error is read before the handle is reset, so the reset cannot change it.
    const DWORD error = plat::GetLastError();
    // The handle is dropped on every failure, so the next reservation creates it again.
    m_hScannerSemaphore.reset();
    if (wait == plat::WAIT_TIMEOUT) {
        LogError(u"OpenScanner failed to reserve the semaphore because is in use");
        return ZRNLLD_ERR_IN_USE;
    }
    LogError(u"OpenScanner failed to reserve semaphore. GetLastError()=0x%X", error);
    return ZRNLLD_ERR_OUT_OF_MEMORY;
}

void VIVIDAvadovAVA::ReleaseScannerSemaphore() {
    // Does nothing when there is no handle.
    if (m_hScannerSemaphore) plat::ReleaseSemaphore(m_hScannerSemaphore.get(), 1, nullptr);
}

void VIVIDAvadovAVA::CloseScannerSemaphore() {
    m_hScannerSemaphore.reset();
}

bool VIVIDAvadovAVA::LoadOldLLDSyncObject() {
    // Created only once; later calls keep the existing handle.
    if (m_hOldLLDSyncObject) return true;
    m_hOldLLDSyncObject = CreateTokenEvent(oldDriverTokenName(m_strOldLLDPrefix, m_strDevicePath));
    return m_hOldLLDSyncObject.valid();
}

bool VIVIDAvadovAVA::UnLoadOldLLDSyncObject() {
    UnlockOldLLDSyncObject();  // a token still held is given back, never lost with the handle
    m_hOldLLDSyncObject.reset();
    return true;
}

bool VIVIDAvadovAVA::LockOldLLDSyncObject(DWORD dwTimeoutMs) {
    if (!m_hOldLLDSyncObject) return false;
    // m_bHoldsOldLLDToken is set only after a successful wait, because UnlockOldLLDSyncObject
    // relies on it.
    if (WaitWithMessagePumpUntilQuit(m_hOldLLDSyncObject.get(), dwTimeoutMs) != plat::WAIT_OBJECT_0)
        return false;
    m_bHoldsOldLLDToken = true;
    return true;
}

bool VIVIDAvadovAVA::UnlockOldLLDSyncObject() {
    // The event is set only while this object holds the token, so an unlock without a lock does
    // not hand out an extra token.
    if (!m_hOldLLDSyncObject || !m_bHoldsOldLLDToken) return false;
    m_bHoldsOldLLDToken = false;
    plat::SetEvent(m_hOldLLDSyncObject.get());
    return true;
}

DWORD VIVIDAvadovAVA::OpenNamedEvent(const std::u16string& name) {
    std::u16string friendly = m_strFriendlyName;
    // Only the first '#' is removed; for example, "A#B#C" becomes "AB#C".
    if (const auto hash = friendly.find(u'#'); hash != std::u16string::npos) friendly.erase(hash, 1);
    const std::u16string fullName = name + friendly;
    m_hWakeupEvent = OpenOrCreateEvent(fullName);
    if (m_hWakeupEvent) return 0;
    LogError(u"OpenNamedEvent failed to create named event - %s", fullName);
    return ZRNLLD_ERR_OUT_OF_MEMORY;
}
