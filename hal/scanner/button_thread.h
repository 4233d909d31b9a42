#pragma once
#include "hal/scanner/zrn_hal_scanner.h"
#include "platform/base/types.h"
#include "platform/kernel/handle.h"

// The service scanner's button thread between its start and its stop: every cycle it takes the driver's
// lock for a moment through the scanner's own connection, reads the buttons and paper sensors, keeps the
// LCD pages current and sets the application's event for a press or a sheet at the feeder. While a
// client holds the scanner it only releases the scanners of clients that have died. Button thread only.
class CButtonPoller final {
  public:
    static constexpr plat::DWORD kPollWait = 500;
    // After an event was set, so that one press fires once.
    static constexpr plat::DWORD kAfterEventWait = 2000;
    static constexpr plat::DWORD kLockTimeout = 500;
    // The pause while the scanner has no device handle, on top of the poll wait.
    static constexpr plat::DWORD kNoDevicePause = 100;
    static constexpr plat::DWORD kDisableSimplex = 0x1;
    static constexpr plat::DWORD kDisableDuplex = 0x2;
    static constexpr plat::DWORD kDisableSensors = 0x4;
    static constexpr plat::DWORD kDisableLongSimplex = 0x10000;
    static constexpr plat::DWORD kDisableLongDuplex = 0x20000;

    // Reads the settings, creates or opens the settings-changed event, reads DisableButtons once and
    // releases the orphans.
    explicit CButtonPoller(CZRNHALScanner& scanner);
    CButtonPoller(const CButtonPoller&) = delete;
    CButtonPoller& operator=(const CButtonPoller&) = delete;

    // Once the thread is ready: the information pages start at the counters, and the TWAIN ready screen
    // shows when the scanner's lock comes at once.
    void Begin();
    // One poll cycle; answers how long to wait for the stop before the next.
    plat::DWORD Cycle();

  private:
    // The counter maximums of HWProps.ini and the paper-insertion settings of DeviceSettings.set.
    void ReadSettings();
    bool SettingsChanged();
    void KeepLcdCurrent();
    // Pages the information pages on a press that does not start a scan; true when it did.
    bool PageLcd(const ButtonEvents& events);
    // A sheet newly at the front, else at the rear, seen twice; `dwFunction` becomes its function.
    bool PaperInserted(void* hDevice, plat::DWORD& dwFunction);
    bool SensorEdge(void* hDevice, const char16_t* strXPath, plat::DWORD& dwLast);
    // Sets the application's events of a press or insertion; true when the mode event was set.
    bool Fire(const ButtonEvents& events, bool bPaperIn);
    bool Lock(void* hDevice);
    void Unlock(void* hDevice);

    CZRNHALScanner& m_scanner;
    plat::UniqueHandle m_hSettingsChanged;
    plat::DWORD m_dwDisableButtons = 0;
    plat::INT m_nEnablePaperIn = 1;
    plat::DWORD m_dwPaperInFunction = 0;
    plat::DWORD m_dwLastFront = 0;
    plat::DWORD m_dwLastRear = 0;
    plat::DWORD m_dwUninstallCount = 0;
    bool m_bPollingWasOff = false;
    bool m_bForceProfiles = true;
};
