/*
 * Applies a settings document through SetCurrent and, when its text mentions SleepTimeout or
 * OffTimeout, sends any changed power times to the device. The state is saved before SetCurrent so
 * that the recorded power times can be compared with it and restored from it. Sends run under a
 * scanner lock, taken only when the status is 1. A lock or send failure rolls the settings back.
 * The wake-up event is signalled after every power-time document that SetCurrent accepted.
 */
#include "lld/settings/settings_device_step.h"

#include <string_view>
#include "lld/contract/result_codes.h"

namespace {
constexpr DWORD kPowerTimeLockTimeout = 1500;
}  // namespace

DWORD SetCurrentWithDevice(CScannerSettings_AV& settings, ISettingsDevice& device, const char16_t* strIn) {
    LoggingMixin& log = device.DriverLog();
    const auto saved = settings.SaveState();
    const std::u16string_view text = strIn ? strIn : u"";
    // This is a plain substring test on the raw text, so the word anywhere in the document counts.
    const bool namesTimes = text.find(u"SleepTimeout") != std::u16string_view::npos ||
                            text.find(u"OffTimeout") != std::u16string_view::npos;

    const DWORD result = settings.SetCurrent(strIn);
    if (result != 0 && result != ZRNLLD_ERR_VALUE_ADJUSTED) {
        log.LogError(u"SetScannerCurrentString failed because m_pSettings->SetCurrent failed with %d",
                     result);
        return result;
    }
    if (!namesTimes) return result;

    const auto& times = settings.GetLastPowerTimes();
    const bool sleepChanged = times.bHasSleep && times.wSleep != saved->sleepMinutes;
    const bool offChanged = device.SupportsPowerOffTime() && times.bHasOff && times.wOff != saved->offMinutes;
    DWORD failure = 0;
    if (sleepChanged || offChanged) {
        bool locked = false;
        if (device.GetStatus() == 1) {
            // A failed lock leaves failure set, which skips both sends. The log line of the first
            // changed time then reports the lock's code.
            failure = device.LockScanner(kPowerTimeLockTimeout);
            locked = failure == 0;
        }
        // A failed command whose transport left no code is still a failure.
        auto failed = [&](const char16_t* line) {
            // Falls back from the transport's code to the generic failure, so a failed send never
            // leaves failure at 0.
            if (failure == 0) failure = device.LastTransportError();
            if (failure == 0) failure = ZRNLLD_ERR_LLD_FAILURE;
            log.LogError(line, failure);
        };
        // The off time is sent only when the sleep time was unchanged or its send succeeded.
        if (sleepChanged && (failure != 0 || !device.SendPowerSavingTime(times.wSleep)))
            failed(u"SetScannerCurrentString failed because SendPowerSavingTime failed with %d");
        else if (offChanged && (failure != 0 || !device.SendPowerOffTime(times.wOff)))
            failed(u"SetScannerCurrentString failed because SendPowerOffTime failed with %d");
        // The state is restored while the device is still locked, before it is unlocked.
        if (failure != 0) settings.RestoreState(*saved);
        if (locked) device.UnlockScanner();
    }
    device.SignalWakeupEvent();
    return failure != 0 ? failure : result;
}
