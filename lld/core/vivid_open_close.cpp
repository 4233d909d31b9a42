// Opening a driver object (the device attached, its data read or taken over from the process's copy)
// and closing it.
#include <algorithm>
#include <mutex>
#include "lld/contract/result_codes.h"
#include "lld/core/driver_process_state.h"
#include "lld/core/vivid_avadov_ava.h"
#include "lld/protocol/device_text.h"
#include "lld/settings/device_data_cache.h"
#include "lld/settings/power_time_limits.h"
#include "lld/settings/record_bytes.h"
#include "support/driver_registry_values.h"

namespace {

constexpr BYTE kButtonsOnInterruptPipe = 0x04;  // inquiry byte 51
constexpr BYTE kHasLcdStrings = 0x01;           // inquiry byte 164
constexpr std::size_t kLcdStringInfoLength = 20;
constexpr std::size_t kLcdStringEntry = 260;
constexpr std::size_t kLcdStringHeader = 7;
// The string data is read with a 16-bit length.
constexpr std::size_t kMaxLcdStrings = (0xFFFF - kLcdStringHeader) / kLcdStringEntry;

bool CachedDeviceData() {
    return CDeviceDataLock().IsDeviceDataCached();
}

}  // namespace

// These fields are reset before the status check, so even a rejected open changes them.
DWORD VIVIDAvadovAVA::OpenScanner() {
    m_dwImageTimeout = m_dwCommandTimeout;
    m_dwSideBytes[0] = m_dwSideBytes[1] = 0;
    m_bUnitHeld = false;
    m_RudizorScanner.m_bAltFormat = m_bAltFormat != 0;
    m_RudizorScanner.m_bNewProtocol = m_bNewFamily != 0;
    m_dwPageNumber = 1;
    m_dwSheetNumber = 1;

    if (m_ulStatus != ZRNLLD_STATUS_CLOSED) {
        LogError(u"OpenScanner failed because scanner is already open");
        return ZRNLLD_ERR_WRONG_SEQUENCE;
    }
    if (const DWORD code = CreateScannerSemaphore(m_strSemaphorePrefix)) return code;

    // Exclusive: this process reads the device data now. Otherwise another process holds the device, and
    // an open can still go on with the data this process read before.
    bool exclusive = false;
    // Reserving returns 0 for exclusive access. ZRNLLD_ERR_IN_USE lets the open go on only when
    // cached data exists, and any other error ends it.
    switch (const DWORD code = ReserveScannerSemaphore(m_dwCommandTimeout)) {
        case 0:
            exclusive = true;
            break;
        case ZRNLLD_ERR_IN_USE:
            if (!CachedDeviceData()) return code;
            break;
        default:
            UnLoadOldLLDSyncObject();
            return code;
    }
    if (LoadOldLLDSyncObject()) {
        UnlockOldLLDSyncObject();
        // If the old sync object cannot be taken, the open falls back to non-exclusive, but only
        // when cached data exists.
        if (exclusive && !LockOldLLDSyncObject(m_dwCommandTimeout)) {
            ReleaseScannerSemaphore();
            exclusive = false;
            if (!CachedDeviceData()) {
                LogError(u"OpenScanner failed to reserve the OldLLDNamedMutex");
                CloseScannerSemaphore();
                UnLoadOldLLDSyncObject();
                return ZRNLLD_ERR_IN_USE;
            }
        }
    }

    DWORD result = 0;
    m_ScannerDevice.SetUniqueName(m_strDevicePath);
    if (!m_ScannerDevice.OpenDevice(exclusive)) {
        LogError(u"OpenScanner failed because m_ScannerDevice.Open() failed");
        result = ZRNLLD_ERR_CANNOT_CONNECT;
    } else {
        RudizorInq cached{};
        // A non-exclusive open attaches with the cached inquiry and a zero attach timeout, without
        // querying the device.
        if (!exclusive) cached = CDeviceDataLock().CachedInquiry();
        if (!m_RudizorScanner.AttachDevice(&m_ScannerDevice, exclusive ? nullptr : &cached,
                                           exclusive ? m_dwAttachTimeout : 0)) {
            LogError(u"OpenScanner failed because m_RudizorScanner.SetDevice() failed");
            result = ZRNLLD_ERR_CANNOT_CONNECT;
        } else if ((result = GetScannerCfg(exclusive)) != 0) {
            LogError(u"OpenScanner failed because GetScannerCfg() failed with error %d", result);
        }
    }
    if (exclusive) {  // the exclusion lasts only for the open
        ReleaseScannerSemaphore();
        UnlockOldLLDSyncObject();
    }
    // Failure undoes the device, the semaphore and the old sync object, in that order.
    if (result != 0) {
        CloseUsbDevice();
        CloseScannerSemaphore();
        UnLoadOldLLDSyncObject();
        return result;
    }

    OpenNamedEvent(m_strSemaphorePrefix + u"WakeupTransaction");
    SignalWakeupEvent();
    // CloseScanner decrements this count, and the last close clears the process's LCD strings.
    ++DriverProcessLock()->openCount;
    // The button thread starts only when the process's cached inquiry reports buttons on the
    // interrupt pipe.
    if (CDeviceDataLock().CachedInquiry().AbilityEx2 & kButtonsOnInterruptPipe) StartButtonThread();
    m_ulStatus = ZRNLLD_STATUS_OPEN;
    return 0;
}

DWORD VIVIDAvadovAVA::GetScannerCfg(bool bExclusive) {
    RudizorInq inquiry{};
    RudizorNVMData nvm{};
    if (bExclusive) {
        // The inquiry gets five times the short timeout.
        m_RudizorScanner.m_dwTimeout = 5 * m_dwShortTimeout;
        const bool read =
            m_bNewFamily ? m_RudizorScanner.InquiryNew(&inquiry) : m_RudizorScanner.Inquiry(&inquiry);
        constexpr BYTE kScanner = 6;
        // The inquiry is an error only if the read failed and the product qualifier is not
        // kScanner.
        if (!read && inquiry.ProductQualifier != kScanner) {
            LogError(u"GetScannerCfg failed because RudizorInq.ProductQualifier=%d",
                     inquiry.ProductQualifier);
            return static_cast<DWORD>(m_RudizorScanner.GetFailureCode());
        }
        if (inquiry.ExtCaps3 & kHasLcdStrings) {
            if (const DWORD code = ReadLcdStrings()) return code;
        }
        const bool nvmRead =
            m_bNewFamily ? m_RudizorScanner.ReadNVRAMNew(&nvm) : m_RudizorScanner.ReadNVRAM(&nvm);
        // This uses the same BornDay rule as RefreshCachedNVRAM: a failed read that filled BornDay
        // is kept.
        if (!nvmRead && nvm.BornDay == 0) {
            LogError(u"GetScannerCfg failed because RudizorNVMData.BornDay=%d", nvm.BornDay);
            return static_cast<DWORD>(m_RudizorScanner.GetFailureCode());
        }
        // This may send new power times to the device and updates `nvm` to match each send that
        // succeeds.
        EnforcePowerTimeLimits(inquiry, nvm);
    } else {
        // Both records are copied under one lock, so they come from the same cached state.
        CDeviceDataLock data;
        inquiry = data.CachedInquiry();
        nvm = data.CachedNVMData();
    }

    m_pSettings->SetCanUpdateFirmware(CanUpdateFirmware());
    if (!m_pSettings->Init(inquiry, nvm, m_strTwainVersion, m_strDriverVersion, &m_SettingsLink)) {
        LogError(u"GetScannerCfg failed because Init() failed");
        return ZRNLLD_ERR_LLD_FAILURE;
    }
    m_pSettings->SetLineAlignments(m_dwDuplexLineAlign, m_dwSimplexLineAlign, m_dwDuplexJpegLineAlign,
                                   m_dwSimplexJpegLineAlign);
    // The firmware version read here is what WriteDefaultFirmware compares against the default
    // version.
    m_strSerialNumber = DeviceText(nvm.SerialNumber);
    m_strFirmwareVersion = DeviceText(inquiry.ProductReversion);
    return 0;
}

DWORD VIVIDAvadovAVA::ReadLcdStrings() {
    // The strings are read once per process. The first open that reads them fills the process
    // data.
    if (DriverProcessLock()->lcdStringsCached) return 0;
    if (!m_bNewFamily) {  // the classic family has no LCD strings to read
        LogError(u"ReadLCDStringInfoHeader failed\n");
        return static_cast<DWORD>(m_RudizorScanner.GetFailureCode());
    }
    BYTE header[kLcdStringInfoLength] = {};
    if (!m_RudizorScanner.ReadLCDStringInfoHeaderNew(header)) {
        LogError(u"ReadLCDStringInfoHeader failed\n");
        return static_cast<DWORD>(m_RudizorScanner.GetFailureCode());
    }
    // The count is the 16-bit value at header byte 8, capped at kMaxLcdStrings. For example, 3
    // strings need 3 * 260 + 7 = 787 bytes.
    const std::size_t count = std::min<std::size_t>(RecordU16(header, 8), kMaxLcdStrings);
    std::vector<BYTE> strings(count * kLcdStringEntry + kLcdStringHeader, 0);
    if (!m_RudizorScanner.ReadLCDSpecifyStringDataAllNew(strings.data(), static_cast<WORD>(strings.size()))) {
        LogError(u"ReadLCDSpecifyStringDataAll failed\n");
        return static_cast<DWORD>(m_RudizorScanner.GetFailureCode());
    }
    DriverProcessLock process;
    // The flag is checked again under the lock, because another object may have stored strings
    // since the first check. The first stored copy is kept.
    if (!process->lcdStringsCached) {
        process->lcdStrings = std::move(strings);
        process->lcdStringValue = RecordU32(header, 4);
        process->lcdStringsCached = true;
    }
    return 0;
}

// The device's power times brought into the limits of this installation; a send that fails leaves the
// record (and the device) as it was and does not fail the open.
void VIVIDAvadovAVA::EnforcePowerTimeLimits(const RudizorInq& inquiry, RudizorNVMData& nvm) {
    const DWORD flags = LoadTimeoutLimits();
    const PowerTimeLimits limits = CDeviceDataLock().Limits();
    const auto sendSleep = [&](WORD minutes) {
        if (SendPowerSavingTime(minutes)) nvm.PowerSavingMinutes = minutes;
    };
    if (flags & kSleepLimitsRead) {
        // For example, with limits 5..60, a sleep time of 240 is sent as 60. If the send fails,
        // 240 stays and is then compared with the minimum.
        if (nvm.PowerSavingMinutes > limits.sleepMaximum) sendSleep(limits.sleepMaximum);
        if (nvm.PowerSavingMinutes < limits.sleepMinimum) sendSleep(limits.sleepMinimum);
    }
    if (!SupportsPowerOffTime(inquiry)) return;
    const WORD off = nvm.PowerOffMinutes;
    // When power-off is disabled, a nonzero power-off time is sent as 0 and no limits are applied.
    if (IsPowerOffDisabled()) {
        if (off != 0 && SendPowerOffTime(0)) nvm.PowerOffMinutes = 0;
        return;
    }
    if (!(flags & kOffLimitsRead)) return;
    // The power-off time is clamped into [offMinimum, offMaximum].
    WORD target = off > limits.offMaximum ? limits.offMaximum : std::max(off, limits.offMinimum);
    // A nonzero target is raised to at least the sleep time. For example, off 5 with limits
    // 10..240 and sleep 20 gives 10 and then 20, which is sent.
    if (target != 0 && (flags & kSleepLimitsRead)) target = std::max(target, nvm.PowerSavingMinutes);
    if (target != off && SendPowerOffTime(target)) nvm.PowerOffMinutes = target;
}

// Close runs in this order: unlock, which cancels any scan, then the open count, release of a held
// unit, and process cleanup on the last close.
DWORD VIVIDAvadovAVA::CloseScanner() {
    if (m_ulStatus == ZRNLLD_STATUS_CLOSED) {
        LogError(u"CloseScanner failed because scanner is not open");
        return ZRNLLD_ERR_WRONG_SEQUENCE;
    }
    UnlockScanner();
    bool last = false;
    {
        DriverProcessLock process;
        // The count never goes below zero. `last` is read under the same lock as the decrement.
        if (process->openCount > 0) --process->openCount;
        last = process->openCount == 0;
    }
    if (m_bUnitHeld) {
        m_bUnitHeld = false;
        m_RudizorScanner.m_dwTimeout = m_dwReleaseTimeout;
        m_bNewFamily ? m_RudizorScanner.ReleaseUnitNew(2) : m_RudizorScanner.ReleaseUnit(2);
    }
    if (last) {
        StopButtonThread();
        DriverProcessLock process;
        // The count is checked again under a new lock, because an open may have raised it after
        // the first lock was released.
        if (process->openCount == 0) {
            process->lcdStrings.clear();
            process->lcdStringsCached = false;
        }
    }
    CloseUsbDevice();
    CloseScannerSemaphore();
    UnLoadOldLLDSyncObject();
    m_ulStatus = ZRNLLD_STATUS_CLOSED;
    return 0;
}

void VIVIDAvadovAVA::CloseUsbDevice() {
    // The handle is closed under the transport lock that DoControlCode takes for its reopen, and
    // only when the handle is valid.
    std::lock_guard transport(RudizorTransportLock());
    if (m_ScannerDevice.m_hDeviceFile != plat::INVALID_HANDLE_VALUE) m_ScannerDevice.Close();
}
