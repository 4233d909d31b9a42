#pragma once
#include "lld/settings/scanner_settings_av.h"
#include "support/logging_mixin.h"

// What the SET_CURRENT command asks of the driver object when an accepted settings document changes the
// device's power times. The driver class implements it.
class ISettingsDevice {
  public:
    // The driver's state (m_ulStatus): 1 open, 2 locked.
    virtual DWORD GetStatus() = 0;
    virtual DWORD LockScanner(DWORD timeoutMs) = 0;
    virtual DWORD UnlockScanner() = 0;
    virtual bool SendPowerSavingTime(WORD minutes) = 0;
    virtual bool SendPowerOffTime(WORD minutes) = 0;
    // The inquiry says the device has a power-off time.
    virtual bool SupportsPowerOffTime() = 0;
    // The transport's code of the last failed command.
    virtual DWORD LastTransportError() = 0;
    virtual void SignalWakeupEvent() = 0;
    // The driver's own log, which the command's lines go to.
    virtual LoggingMixin& DriverLog() = 0;

  protected:
    ~ISettingsDevice() = default;
};

// The settings document of SET_CURRENT (SetScannerCurrentString after its state check): SetCurrent,
// then, when the document names a power time and the accepted document changed one, the changed times
// are sent to the device (locking it for the sends when it is only open). A document accepted with
// adjustments (0x800C) goes to the device too. When a send or the lock fails, the documents, windows and
// process-wide power times are put back as they were before the call and the failure is the answer;
// otherwise the answer is SetCurrent's. Owner thread only.
DWORD SetCurrentWithDevice(CScannerSettings_AV& settings, ISettingsDevice& device, const char16_t* strIn);
