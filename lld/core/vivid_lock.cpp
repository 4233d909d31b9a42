// The state machine of an open driver object: lock and unlock by the scanning client, the state with the
// device's readiness, cancel, reset, and the device events the service forwards.
#include <mutex>
#include "lld/contract/read_boundaries.h"
#include "lld/contract/result_codes.h"
#include "lld/core/dword_input.h"
#include "lld/core/vivid_avadov_ava.h"
#include "platform/devices/device_notification.h"

namespace {

constexpr int kNoPaper = 7;
constexpr int kCancelledByScanner = 31;

}  // namespace

// Locking an already locked object returns 0 without reading pIn. Any other state except open is a
// sequence error.
DWORD VIVIDAvadovAVA::LockScanner(void* pIn, std::size_t stSizeIn) {
    if (m_ulStatus == ZRNLLD_STATUS_LOCKED) return 0;
    if (m_ulStatus != ZRNLLD_STATUS_OPEN) {
        LogError(u"LockScanner failed because m_ulStatus=%d", m_ulStatus.load());
        return ZRNLLD_ERR_WRONG_SEQUENCE;
    }
    const auto input = DwordInput(pIn, stSizeIn);
    if (!input) return ZRNLLD_ERR_INVALID_PARAMETER;
    const DWORD timeout = *input;
    // The caller's DWORD is the timeout for both the semaphore and the old sync object. If the old
    // object cannot be taken, the semaphore is released again so nothing is left half-held.
    if (const DWORD code = ReserveScannerSemaphore(timeout)) return code;
    if (LoadOldLLDSyncObject()) {
        UnlockOldLLDSyncObject();
        if (!LockOldLLDSyncObject(timeout)) {
            LogError(u"LockScanner failed because reserving LockOldLLDSyncObject() failed");
            ReleaseScannerSemaphore();
            return ZRNLLD_ERR_IN_USE;
        }
    }
    // The next scan preparation takes the window as changed.
    m_wLastXResolution = 0;
    m_byLastMode = 0xFF;
    m_byLastFlags = 0xFF;
    m_dwSheetCount = 0;
    m_dwBoundary = ZRNHAL_BOUNDARY_JOB;
    m_ulStatus = ZRNLLD_STATUS_LOCKED;
    return 0;
}

DWORD VIVIDAvadovAVA::UnlockScanner() {
    // Any status at or below open returns 0 after logging, so unlocking twice is harmless to the
    // caller.
    if (m_ulStatus <= ZRNLLD_STATUS_OPEN) {
        LogError(u"UnlockScanner failed because is not locked");
        return 0;
    }
    // A running scan is cancelled before the semaphore and sync object are released.
    CancelOperation();
    ReleaseScannerSemaphore();
    UnlockOldLLDSyncObject();
    m_ulStatus = ZRNLLD_STATUS_OPEN;
    return 0;
}

DWORD VIVIDAvadovAVA::GetStatus() {
    // Unlocked states are reported as they are, and only a locked object asks the device.
    if (m_ulStatus != ZRNLLD_STATUS_LOCKED) return m_ulStatus;
    m_RudizorScanner.m_dwTimeout = m_dwCommandTimeout;
    if (m_bNewFamily ? m_RudizorScanner.TestUnitReadyNew() : m_RudizorScanner.TestUnitReady())
        return ZRNLLD_STATUS_LOCKED;
    // An unready device is still reported as locked for kNoPaper, as warming up for the lamp
    // error, and as open for anything else.
    switch (m_RudizorScanner.m_nLastError) {
        case kNoPaper:
            return ZRNLLD_STATUS_LOCKED;
        case ZRNLLD_ERR_LAMP_WARMING_UP:
            return ZRNLLD_STATUS_WARMING_UP;
        default:
            return ZRNLLD_STATUS_OPEN;
    }
}

DWORD VIVIDAvadovAVA::CancelOperation() {
    if (m_ulStatus != ZRNLLD_STATUS_SCANNING) {
        LogInfo(u"Cancel operation no work to do, m_ulStatus is %d", m_ulStatus.load());
        return 0;
    }
    // The status returns to locked before the device is released, so it stays locked even if the
    // release fails.
    m_ulStatus = ZRNLLD_STATUS_LOCKED;
    m_dwBoundary = ZRNHAL_BOUNDARY_JOB;
    m_RudizorScanner.m_dwTimeout = m_dwReleaseTimeout;
    const int error = m_RudizorScanner.DoReleaseUnit(1) ? 0 : m_RudizorScanner.GetFailureCode();
    // kCancelledByScanner does not stop the call, but it is still returned at the end instead of
    // 0.
    if (error != 0 && error != kCancelledByScanner) {
        LogError(u"CancelOperation failed because m_RudizorScanner.ReleaseUnit(1) failed with %d", error);
        return static_cast<DWORD>(error);
    }
    if (m_bNewFamily && m_bUnitHeld) {
        // The flag is cleared before the release, so a failed release is not tried again at close.
        m_bUnitHeld = false;
        if (!m_RudizorScanner.ReleaseUnitNew(2)) {
            const int released = m_RudizorScanner.GetFailureCode();
            LogError(u"CancelOperation failed because m_RudizorScanner.ReleaseUnit(1) failed with %d",
                     released);
            return static_cast<DWORD>(released);
        }
    }
    return static_cast<DWORD>(error);
}

DWORD VIVIDAvadovAVA::ResetHardware() {
    if (m_ulStatus != ZRNLLD_STATUS_LOCKED) {
        LogError(u"ResetHardware failed because m_ulStatus is %d", m_ulStatus.load());
        return ZRNLLD_ERR_WRONG_SEQUENCE;
    }
    if (m_bNewFamily) return ZRNLLD_ERR_NOT_IMPLEMENTED;  // the 12-byte family has no RESET UNIT
    m_RudizorScanner.m_dwTimeout = m_dwCommandTimeout;
    if (m_RudizorScanner.ResetUnit()) return 0;
    const int error = m_RudizorScanner.GetFailureCode();
    LogError(u"ResetHardware failed because m_RudizorScanner.ResetUnit() failed with %d", error);
    return static_cast<DWORD>(error);
}

DWORD VIVIDAvadovAVA::SessionStateChanged(void* pIn, std::size_t stSizeIn) {
    const auto input = DwordInput(pIn, stSizeIn);
    if (!input) return ZRNLLD_ERR_INVALID_PARAMETER;
    const DWORD event = *input;
    // Only arrival and complete removal are acted on. Every other event returns 0.
    if (event != plat::DBT_DEVICEARRIVAL && event != plat::DBT_DEVICEREMOVECOMPLETE) return 0;
    // The dispatcher opens the device again before the next device word.
    if (m_bReopenAfterArrival) CloseUsbDevice();
    // Only a removal stops the button thread, and its result becomes the call's result.
    if (event == plat::DBT_DEVICEREMOVECOMPLETE) return StopButtonThread();
    return 0;
}
