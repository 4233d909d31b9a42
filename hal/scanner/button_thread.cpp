/*
 * Runs the service scanner's button thread. ButtonThread builds a CButtonPoller, signals readiness
 * and calls Begin once, then calls Cycle after each wait until the stop event ends the pumping
 * wait. Each cycle copies the device handle and opened flag under m_csLock. It then takes the
 * driver's lock through Command and polls the buttons, or the paper sensors when no button was
 * pressed. The application's events are set only after the lock is released. A signal on the
 * settings-changed event makes the next cycle re-read DeviceSettings.set and redraw the LCD.
 */
#include "hal/scanner/button_thread.h"

#include "hal/scanner/button_event_names.h"
#include "hal/scanner/hw_props.h"
#include "hal/scanner/ihal_scanner_parent.h"
#include "hal/scanner/lcd_state.h"
#include "lld/contract/command_words.h"
#include "platform/com/apartment.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/wait.h"
#include "support/device_settings_file.h"
#include "support/message_pump.h"
#include "support/registry_key.h"

namespace {

constexpr char16_t kFrontSensor[] =
    u"/Scanner/DocumentSources/List/Item[@ID=\"Tray\"]/Sensors/List/Item[@ID=\"PaperPresentFront\"]";
constexpr char16_t kRearSensor[] =
    u"/Scanner/DocumentSources/List/Item[@ID=\"RearTray\"]/Sensors/List/Item[@ID=\"PaperPresentRear\"]";
// The device settings of the product, whichever device of it is plugged in.
constexpr char16_t kSettingsSection[] = u"Telqa Orvandel";
// The 32-bit view of the uninstall key.
constexpr char16_t kUninstallKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr char16_t kModel[] = u"KDX";
constexpr plat::DWORD kLcdPageModes = 3;
constexpr plat::DWORD kInfoSlot = 9;
constexpr plat::DWORD kMaxPaperInFunction = 8;
// Any process of the prefix may tell the thread that the settings changed.
constexpr plat::ObjectSecurity kAnyoneMaySet = plat::ObjectSecurity::othersMayWaitAndModify();

// The programs installed on the machine, as the software page lists them; 0 when unknown.
plat::DWORD InstalledProgramCount() {
    RegistryKey key;
    plat::DWORD count = 0;
    // The count is the key's number of subkeys; any failure to open or query the key gives 0.
    if (key.Open(plat::HKEY_LOCAL_MACHINE, kUninstallKey, plat::KEY_READ | plat::KEY_WOW64_32KEY) != 0 ||
        plat::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr) != 0)
        return 0;
    return count;
}

// Sets the application's event of that name when the application made it.
bool SetAppEvent(const std::u16string& strName) {
    // Opened, never created: when the application has not made the event, nothing is set and the
    // answer is false.
    const plat::UniqueHandle event(plat::OpenEventW(plat::EVENT_MODIFY_STATE, FALSE, strName.c_str()));
    return event && plat::SetEvent(event.get());
}

}  // namespace

CButtonPoller::CButtonPoller(CZRNHALScanner& scanner) : m_scanner(scanner) {
    ReadSettings();
    plat::SECURITY_ATTRIBUTES attributes;
    // The event is auto-reset, starts unset and has an inheritable handle.
    attributes.lpSecurityDescriptor = &kAnyoneMaySet;
    attributes.bInheritHandle = TRUE;
    // When creation fails the handle stays empty, and SettingsChanged then answers true on every
    // cycle.
    m_hSettingsChanged.reset(plat::CreateEventW(&attributes, FALSE, FALSE, kSettingsChangedEventName));
    // Read only here, so a settings change does not update the disable mask.
    m_dwDisableButtons = m_scanner.GetDisableButtons(kModel);
    if (m_scanner.m_pParent) m_scanner.m_pParent->ReleaseOrphans();
}

void CButtonPoller::ReadSettings() {
    ReadCounterMaximums(ModelName(m_scanner.m_strLLDName));
    const CDeviceSettingsFile settings(kSettingsSection);
    m_nEnablePaperIn = settings.GetInt(u"EnablePaperIn", 1);
    // The default 0 leaves the choice to the indicator.
    const int function = settings.GetInt(u"PaperInFuncNumber", 0);
    // Out of range means no fixed function: the indicator decides.
    m_dwPaperInFunction = function >= 0 && function <= static_cast<int>(kMaxPaperInFunction)
                              ? static_cast<plat::DWORD>(function)
                              : 0;
}

void CButtonPoller::Begin() {
    LcdState& lcd = LcdState::Instance();
    lcd.SetLcdPageMode(0);
    lcd.SetRefresh(true);
    void* device = nullptr;
    {
        plat::MutexLock lock(m_scanner.m_csLock);
        if (!m_scanner.m_bScannerOpened) return;
        // Copied under the mutex and used after it is released.
        device = m_scanner.m_hDevice;
    }
    // When a client holds the scanner the lock fails and no ready screen is shown.
    if (!Lock(device)) return;
    m_scanner.ShowTwainReadyScreen();  // the profile pages' upkeep decides what shows next
    Unlock(device);
}

plat::DWORD CButtonPoller::Cycle() {
    void* device = nullptr;
    bool connected = false;
    {
        plat::MutexLock lock(m_scanner.m_csLock);
        device = m_scanner.m_hDevice;
        connected = m_scanner.m_bScannerOpened != 0;
    }
    // No device: 100 + 500 = 600 ms before the next cycle.
    if (!device) return kNoDevicePause + kPollWait;
    if (!m_scanner.m_bButtonPolling) {
        // Remembered so that the first full cycle after polling resumes fires nothing.
        m_bPollingWasOff = true;
        return kPollWait;
    }
    // Checked before the connection test, so settings are re-read even while the scanner is not
    // opened.
    if (SettingsChanged()) {
        LcdState::Instance().SetRefresh(true);
        ReadSettings();
    }
    if (!connected) return kPollWait;
    // A client holds the scanner; only the scanners of dead clients are released.
    if (!Lock(device)) {
        if (m_scanner.m_pParent) m_scanner.m_pParent->ReleaseOrphans();
        return kPollWait;
    }
    KeepLcdCurrent();
    ButtonEvents events;
    bool paperIn = false;
    plat::Bstr buttons, result;
    if (m_scanner.m_pfnControl(device, ZRNLLD_CMD_POLL_BUTTONS, u"", buttons.out(), nullptr, 0, nullptr,
                               nullptr, result.out())) {
        m_scanner.ParseButtonEvents(buttons.view(), events);
        if (events.dwSimplex || events.dwDuplex) {
            // A press that pages the LCD is used up here. It sets no event and returns before the
            // polling-was-off check, so that flag waits for a later cycle.
            if (PageLcd(events)) {
                Unlock(device);
                return kPollWait;
            }
        } else if (m_nEnablePaperIn != 0 && !(m_dwDisableButtons & kDisableSensors)) {
            paperIn = PaperInserted(device, events.dwFunction);
        }
    }
    Unlock(device);
    if (m_dwDisableButtons & kDisableSimplex) events.dwSimplex = 0;
    if (m_dwDisableButtons & kDisableDuplex) events.dwDuplex = 0;
    // The long-press masks clear a button only when the press was long.
    if (events.dwLong && (m_dwDisableButtons & kDisableLongSimplex)) events.dwSimplex = 0;
    if (events.dwLong && (m_dwDisableButtons & kDisableLongDuplex)) events.dwDuplex = 0;
    if (m_bPollingWasOff) {
        // A press seen in the first cycle after polling came back was meant for the client that had it off.
        m_bPollingWasOff = false;
        return kPollWait;
    }
    return Fire(events, paperIn) ? kAfterEventWait : kPollWait;
}

bool CButtonPoller::SettingsChanged() {
    // The zero wait also resets the auto-reset event, so one change is reported once.
    return !m_hSettingsChanged ||
           plat::WaitForSingleObject(m_hSettingsChanged.get(), 0) == plat::WAIT_OBJECT_0;
}

void CButtonPoller::KeepLcdCurrent() {
    m_scanner.RefreshProfilePages(m_bForceProfiles);
    LcdState& lcd = LcdState::Instance();
    const plat::DWORD mode = lcd.LcdPageMode();
    // The refresh flag is consumed here. Information pages are redrawn only when page mode 0
    // shows.
    if (lcd.Refresh()) {
        lcd.SetRefresh(false);
        if (mode == 0) m_scanner.RenderInfoPages();
    }
    // In mode 2 the pages are redrawn when the installed count changes; the first count, say 42,
    // differs from the starting 0, so it always draws once.
    if (mode == 2) {
        const plat::DWORD count = InstalledProgramCount();
        if (count != m_dwUninstallCount) {
            m_dwUninstallCount = count;
            m_scanner.RenderInfoPages();
        }
    }
}

bool CButtonPoller::PageLcd(const ButtonEvents& events) {
    LcdState& lcd = LcdState::Instance();
    const bool twain = lcd.ScreenId() == TwainScreenId;
    // On the TWAIN screen any even function pages; otherwise only function 9 does.
    const bool pages = twain ? events.dwFunction % 2 == 0 : events.dwFunction == kInfoSlot;
    if (!pages) return false;
    const plat::DWORD mode = lcd.LcdPageMode();
    // Simplex pages forward and Duplex back, modulo 3. From mode 0, Duplex gives (0 + 3 - 1) % 3 =
    // 2; from 2, Simplex gives 0.
    lcd.SetLcdPageMode(events.dwSimplex ? (mode + 1) % kLcdPageModes
                                        : (mode + kLcdPageModes - 1) % kLcdPageModes);
    m_scanner.RenderInfoPages();
    return true;
}

bool CButtonPoller::PaperInserted(void* hDevice, plat::DWORD& dwFunction) {
    // The rear sensor is read, and its last value updated, only when the front shows no new sheet.
    if (!SensorEdge(hDevice, kFrontSensor, m_dwLastFront) && !SensorEdge(hDevice, kRearSensor, m_dwLastRear))
        return false;
    if (m_dwPaperInFunction != 0) {
        dwFunction = m_dwPaperInFunction;
    } else {
        plat::DWORD indicator = 0;
        // When the indicator cannot be read, the function stays as the buttons reported it.
        if (m_scanner.ReadSegment1(hDevice, indicator)) dwFunction = indicator;
    }
    return true;
}

bool CButtonPoller::SensorEdge(void* hDevice, const char16_t* strXPath, plat::DWORD& dwLast) {
    // A failed read reads as no paper, as the driver answers it.
    const auto read = [&] {
        plat::DWORD value = 0;
        std::size_t size = sizeof value;
        if (!m_scanner.Command(hDevice, ZRNLLD_CMD_POLL_SENSOR, strXPath, nullptr, 0, &value, &size))
            value = 0;
        return value;
    };
    plat::DWORD value = read();
    // Only a change from no paper to paper counts.
    const bool rising = value != 0 && dwLast == 0;
    // A second reading tells a sheet from a touch of the sensor.
    if (rising) value = read();
    dwLast = value;
    return rising && value != 0;
}

bool CButtonPoller::Fire(const ButtonEvents& events, bool bPaperIn) {
    // Simplex wins over Duplex, and either over a sheet at the feeder.
    ButtonEventMode mode = ButtonEventMode::FrontFeed;
    if (events.dwSimplex)
        mode = ButtonEventMode::Simplex;
    else if (events.dwDuplex)
        mode = ButtonEventMode::Duplex;
    else if (!bPaperIn)
        return false;
    const std::u16string name = m_scanner.FriendlyName();
    // The Configure event precedes the mode event, and only for a long button press.
    if (mode != ButtonEventMode::FrontFeed && events.dwLong) SetAppEvent(ConfigureEventName(name));
    return SetAppEvent(ModeEventName(name, mode, events.dwFunction));
}

bool CButtonPoller::Lock(void* hDevice) {
    plat::DWORD timeout = kLockTimeout;
    // The timeout goes in as the command's input bytes.
    return m_scanner.Command(hDevice, ZRNLLD_CMD_LOCK_SCANNER, nullptr, &timeout, sizeof timeout, nullptr,
                             nullptr);
}

void CButtonPoller::Unlock(void* hDevice) {
    m_scanner.Command(hDevice, ZRNLLD_CMD_UNLOCK_SCANNER, nullptr, nullptr, 0, nullptr, nullptr);
}

void CZRNHALScanner::ScannerThread() {
    ButtonThread();
}

plat::DWORD CZRNHALScanner::ButtonThread() {
    // Cleared before the poller exists and set to 1 once its constructor has finished.
    m_bThreadRunning = 0;
    plat::CoInitializeEx(nullptr, plat::COINIT_APARTMENTTHREADED);
    {
        CButtonPoller poller(*this);
        m_bThreadRunning = 1;
        // Signalled once the poller is built, and again after it is destroyed on the way out.
        plat::SetEvent(m_hReadyEvent);
        poller.Begin();
        plat::DWORD wait = CButtonPoller::kPollWait;
        // Any wait result other than a timeout ends the loop, the stop event included.
        while (WaitWithMessagePump(m_hStopEvent, wait) == plat::WAIT_TIMEOUT)
            wait = poller.Cycle();
    }
    plat::SetEvent(m_hReadyEvent);
    plat::CoUninitialize();
    return 0;
}
