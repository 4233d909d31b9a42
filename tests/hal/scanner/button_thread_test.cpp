// The service scanner's button thread, one poll cycle at a time over the fake driver, with a spy of the
// LCD pages and the application's events made by the test.
#include "hal/scanner/button_thread.h"
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "hal/scanner/lcd_state.h"
#include "hal/scanner/zrn_hal_scanner.h"
#include "lld/contract/command_words.h"
#include "platform/files/private_profile.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"
#include "support/device_settings_file.h"
#include "support/folders.h"
#include "tests/hal/scanner/button_fixtures.h"
#include "tests/hal/scanner/fake_driver_exports.h"
#include "tests/hal/scanner/lcd_pages_spy.h"
#include "tests/platform/registry/registry_test_support.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::ButtonsDocument;
using kdx::testing::DriverAnswer;
using kdx::testing::FakeDriverExports;
using kdx::testing::ResultDocument;
using Words = std::vector<plat::DWORD>;
using Slots = std::vector<plat::DWORD>;

// The device path is only handed to the scanner here; nothing in these tests parses it.
constexpr char16_t kPath[] = u"\\\\?\\usb#vid_e9d2&pid_04e1#5&1&0&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
// This prefix is built from FriendlyName below, "Telqa Orvandel #1". AppEvents appends each suffix
// to it, so the events it makes are the ones the thread sets.
constexpr char16_t kApp[] = u"Global\\{55C04371-8CF1-4E73-84B0-6F597A60D323}!Telqa Orvandel #1!";
// The first sensor read of every cycle uses this XPath. kRear is read after it, and SensorReads is
// compared against the pair.
constexpr char16_t kFront[] =
    u"/Scanner/DocumentSources/List/Item[@ID=\"Tray\"]/Sensors/List/Item[@ID=\"PaperPresentFront\"]";
constexpr char16_t kRear[] =
    u"/Scanner/DocumentSources/List/Item[@ID=\"RearTray\"]/Sensors/List/Item[@ID=\"PaperPresentRear\"]";
// When the settings give no function for a sheet, the reply to GET_INDICATOR on this path supplies
// it.
constexpr char16_t kSegment1[] = u"/Scanner/Indicators/List/Item[@ID=\"Segment1\"]";
// Any screen id other than TwainScreenId counts as the profile pages in these tests.
constexpr char16_t kProfileScreen[] = u"<Profile/>";
// When the lock is refused, this one call is all the cycle makes.
constexpr plat::DWORD kLocked[] = {ZRNLLD_CMD_LOCK_SCANNER};

// Records what the LCD pages are asked to do; the device is "Telqa Orvandel #1".
class LcdSpyScanner final : public kdx::testing::LcdPagesSpy {
  public:
    LcdSpyScanner(IHALScannerParent* parent, DriverExports exports)
        : LcdPagesSpy(parent, kPath, exports, u"KDXJ.dll", u"", true) {}

    // The force flag is recorded, then cleared through the reference. The clearing is what makes
    // the second cycle report false in the lock test.
    void RefreshProfilePages(bool& bForce) override {
        refreshes.push_back(bForce);
        bForce = false;
    }
    // This fixes the device's name so that the thread's event names start with kApp.
    std::u16string FriendlyName() override { return u"Telqa Orvandel #1"; }

    // The thread body on a thread of its own, with the events the owner would make.
    void StartThread() {
        // Both events are auto-reset. AwaitReady consumes the ready signal once, and
        // StopScannerThread signals the stop event.
        m_hStopEvent = plat::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        m_hReadyEvent = plat::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        m_hThread = plat::CreateThread(nullptr, 0, &ScannerThreadProc, this, 0, nullptr);
    }
    // The timeout is ten seconds. A false result means the thread body never reached the point
    // where it signals readiness.
    bool AwaitReady() { return plat::WaitForSingleObject(m_hReadyEvent, 10000) == plat::WAIT_OBJECT_0; }
    // m_bThreadRunning is read as the thread left it; nonzero means the body reached its loop.
    bool Running() const { return m_bThreadRunning != 0; }

    // There is one entry per RefreshProfilePages call, cleared by Forget.
    std::vector<bool> refreshes;
};

// The application's events of the test device, made as the application makes them.
class AppEvents {
  public:
    // The events are named and auto-reset, so the zero-timeout wait in Set consumes the signal and
    // each firing is reported once.
    explicit AppEvents(std::initializer_list<const char16_t*> suffixes) {
        for (const char16_t* suffix : suffixes) {
            const std::u16string name = kApp + std::u16string(suffix);
            events_[suffix].reset(plat::CreateEventW(nullptr, FALSE, FALSE, name.c_str()));
        }
    }
    // The events set since the last look, in the order given.
    std::vector<std::u16string> Set() {
        std::vector<std::u16string> set;
        // std::map keeps the suffixes sorted, so Set lists them by name. The expected lists are
        // written that way, for example Configure before DUPLEX or SIMPLEX.
        for (auto& [suffix, event] : events_)
            if (plat::WaitForSingleObject(event.get(), 0) == plat::WAIT_OBJECT_0) set.push_back(suffix);
        return set;
    }

  private:
    std::map<std::u16string, plat::UniqueHandle> events_;
};

using Fired = std::vector<std::u16string>;

// Builds a driver answer holding value as four little-endian bytes, of which only the low byte is
// filled; that is enough for the 0, 1, 3 and 5 used here. Passing ok as 0 gives a failed answer
// with an error result document.
DriverAnswer Dword(plat::DWORD value, plat::BOOL ok = 1) {
    return {ok, ResultDocument(ok ? 0 : 0x8002), u"", {static_cast<plat::BYTE>(value), 0, 0, 0}};
}

class ButtonThreadTest : public testing::Test {
  protected:
    // The scanner is opened here, and its opening calls are then cleared, so every test sees only
    // the calls of its own steps.
    ButtonThreadTest() {
        ResetLcd();
        scanner_ = std::make_unique<LcdSpyScanner>(&parent_, driver_.exports());
        EXPECT_TRUE(scanner_->OpenScanner());
        driver_.calls.clear();
    }
    ~ButtonThreadTest() override { ResetLcd(); }

    // LcdState is a single shared instance. Resetting page mode, screen, refresh flag and counter
    // maximums on both construction and destruction keeps one test's pages from reaching the next.
    static void ResetLcd() {
        LcdState& lcd = LcdState::Instance();
        lcd.SetLcdPageMode(0);
        lcd.SetScreenId({});
        lcd.SetRefresh(false);
        lcd.SetCounterMaximums({});
    }
    // The poller as the thread makes it, once it is ready; the LCD's start steps forgotten.
    std::unique_ptr<CButtonPoller> Poller(const std::u16string& screen = kProfileScreen) {
        auto poller = std::make_unique<CButtonPoller>(*scanner_);
        poller->Begin();
        LcdState::Instance().SetScreenId(screen);
        LcdState::Instance().SetRefresh(false);
        Forget();
        return poller;
    }
    // Clears everything the spy and the fake driver recorded, so assertions see only what follows.
    void Forget() {
        driver_.calls.clear();
        scanner_->rendered.clear();
        scanner_->refreshes.clear();
        scanner_->readyScreens = 0;
    }
    // Scripts a single successful POLL_BUTTONS answer carrying the document of one press.
    void Press(int id, int function, const char16_t* press) {
        driver_.script(ZRNLLD_CMD_POLL_BUTTONS,
                       {{1, ResultDocument(0), ButtonsDocument(id, function, press)}});
    }
    // The XPaths of the sensor reads of the last cycles.
    std::vector<std::u16string> SensorReads() {
        std::vector<std::u16string> paths;
        for (const auto& call : driver_.calls)
            if (call.word == ZRNLLD_CMD_POLL_SENSOR) paths.push_back(call.text);
        return paths;
    }
    // A sheet put in at the front and taken away again over two cycles, the indicator at 5; the events
    // they set.
    Fired SheetInAndOut(CButtonPoller& poller, AppEvents& app) {
        driver_.script(ZRNLLD_CMD_POLL_SENSOR, {Dword(1), Dword(1), Dword(0), Dword(0)});
        driver_.script(ZRNLLD_CMD_GET_INDICATOR, {Dword(5)});
        poller.Cycle();
        poller.Cycle();
        return app.Set();
    }
    // Writes to the same key and value that GetDisableButtons reads.
    static void SetDisableButtons(plat::DWORD mask) {
        plat::UniqueKey key;
        ASSERT_EQ(kdx::testing::createKey(plat::HKEY_LOCAL_MACHINE, u"Software\\Brantomel\\KDX", key), 0);
        ASSERT_EQ(kdx::testing::setDword(key.get(), u"DisableButtons", mask), 0);
    }

    // Declared first, so it is built before every member after it and destroyed after them.
    kdx::testing::TempPrefix prefix_;
    FakeDriverExports driver_;
    kdx::testing::SweepCountingParent parent_;
    std::unique_ptr<LcdSpyScanner> scanner_;
    // The settings file is named after the device without "#1", as the panel writes it.
    const CDeviceSettingsFile settings_{u"Telqa Orvandel"};
};

// Over the profile pages, a press on button 2 or 3 fires the event of its mode, with Configure
// added for Long. Over the TWAIN screen, duplex on function 2 pages the LCD instead of firing:
// mode 0 goes to 2, and mode 1 or 2 goes back to 0, rendering slots 2, 4, 6 and 8. Over the
// profile pages, simplex on 9 pages instead, to mode 1 with slot 9, while over the TWAIN screen it
// fires. A firing cycle returns 2000, any other 500.
TEST_F(ButtonThreadTest, APressFiresTheEventOfItsModeOrPagesTheLcd) {
    struct Case {
        const char* what;
        std::u16string screen;
        int button;
        int function;
        const char16_t* press;
        plat::DWORD modeBefore;
        Fired fired;
        plat::DWORD wait;
        plat::DWORD modeAfter;
        Slots rendered;
    };
    const Case kCases[] = {
        {"long simplex on 3 over the profile pages",
         kProfileScreen,
         2,
         3,
         u"Long",
         0,
         {u"Configure", u"SIMPLEX:F3!2"},
         2000,
         0,
         {}},
        {"short simplex on 3", kProfileScreen, 2, 3, u"Short", 0, {u"SIMPLEX:F3!2"}, 2000, 0, {}},
        {"short duplex on 1", kProfileScreen, 3, 1, u"Short", 0, {u"DUPLEX:F1!8"}, 2000, 0, {}},
        {"duplex on 2 over the TWAIN screen", TwainScreenId, 3, 2, u"Short", 0, {}, 500, 2, {2, 4, 6, 8}},
        {"long duplex on 2 over the TWAIN screen", TwainScreenId, 3, 2, u"Long", 1, {}, 500, 0, {2, 4, 6, 8}},
        {"simplex on 2 over the TWAIN screen wraps",
         TwainScreenId,
         2,
         2,
         u"Short",
         2,
         {},
         500,
         0,
         {2, 4, 6, 8}},
        {"simplex on 9 over the profile pages", kProfileScreen, 2, 9, u"Short", 0, {}, 500, 1, {9}},
        {"simplex on 9 over the TWAIN screen",
         TwainScreenId,
         2,
         9,
         u"Short",
         0,
         {u"SIMPLEX:F9!8"},
         2000,
         0,
         {}},
        {"duplex on 2 over the profile pages",
         kProfileScreen,
         3,
         2,
         u"Short",
         0,
         {u"DUPLEX:F2!9"},
         2000,
         0,
         {}},
        {"another button", kProfileScreen, 5, 3, u"Short", 0, {}, 500, 0, {}},
    };
    AppEvents app({u"Configure", u"SIMPLEX:F3!2", u"SIMPLEX:F9!8", u"DUPLEX:F1!8", u"DUPLEX:F2!9",
                   u"FRONT_FEED:F1!16"});
    // Each row gets a fresh poller. The app's events are shared, but Set consumes them, so each
    // row sees only its own firings.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        auto poller = Poller(c.screen);
        LcdState::Instance().SetLcdPageMode(c.modeBefore);
        Press(c.button, c.function, c.press);
        EXPECT_EQ(poller->Cycle(), c.wait);
        EXPECT_EQ(app.Set(), c.fired);
        EXPECT_EQ(LcdState::Instance().LcdPageMode(), c.modeAfter);
        EXPECT_EQ(scanner_->rendered, c.rendered);
        // A press reads no sensor, a document without one does; the lock is given back either way.
        EXPECT_EQ(SensorReads().empty(), c.button == 2 || c.button == 3);
        ASSERT_FALSE(driver_.calls.empty());
        EXPECT_EQ(driver_.calls.front().word, ZRNLLD_CMD_LOCK_SCANNER);
        EXPECT_EQ(driver_.calls.back().word, ZRNLLD_CMD_UNLOCK_SCANNER);
    }
}

// A cycle takes the lock with a 500 ms wait, polls the buttons with an empty text, reads the front
// and then the rear sensor, and unlocks.
TEST_F(ButtonThreadTest, ACycleHoldsTheLockForTheLcdTheButtonsAndTheSensors) {
    auto poller = Poller();
    EXPECT_EQ(poller->Cycle(), 500u);
    EXPECT_EQ(driver_.words(),
              (Words{ZRNLLD_CMD_LOCK_SCANNER, ZRNLLD_CMD_POLL_BUTTONS, ZRNLLD_CMD_POLL_SENSOR,
                     ZRNLLD_CMD_POLL_SENSOR, ZRNLLD_CMD_UNLOCK_SCANNER}));
    const auto& lock = driver_.calls[0];
    EXPECT_EQ(lock.device, reinterpret_cast<void*>(FakeDriverExports::kHandle));
    EXPECT_EQ(lock.in, (std::vector<plat::BYTE>{0xF4, 0x01, 0, 0}));  // 500 ms
    EXPECT_TRUE(driver_.calls[1].hasText);
    EXPECT_EQ(driver_.calls[1].text, u"");
    EXPECT_EQ(SensorReads(), (std::vector<std::u16string>{kFront, kRear}));
    // The profile pages are redrawn by force once, then when they change.
    EXPECT_EQ(poller->Cycle(), 500u);
    EXPECT_EQ(scanner_->refreshes, (std::vector<bool>{true, false}));

    // A failed button poll reads no sensor.
    Forget();
    // When the button poll fails, the sensors are skipped and the unlock still follows.
    driver_.script(ZRNLLD_CMD_POLL_BUTTONS, {{0, ResultDocument(0x8006)}});
    EXPECT_EQ(poller->Cycle(), 500u);
    EXPECT_EQ(driver_.words(),
              (Words{ZRNLLD_CMD_LOCK_SCANNER, ZRNLLD_CMD_POLL_BUTTONS, ZRNLLD_CMD_UNLOCK_SCANNER}));
}

// A sheet fires only when a second read of the same sensor confirms the first. While the sheet
// stays on, the sensor's first read is 1 but no second read follows, so nothing fires until a 0
// re-arms it. An unconfirmed or failed second front read moves on to the rear. A confirmed rear
// fires the same front-feed event as the front.
TEST_F(ButtonThreadTest, ASheetFiresOnceWhenTheSensorTurnsOnTwice) {
    struct Cycle {
        const char* what;
        std::vector<DriverAnswer> reads;
        std::vector<std::u16string> paths;
        Fired fired;
    };
    const std::u16string front = kFront, rear = kRear;
    const Cycle kCycles[] = {
        {"empty", {Dword(0), Dword(0)}, {front, rear}, {}},
        {"front on, confirmed", {Dword(1), Dword(1)}, {front, front}, {u"FRONT_FEED:F5!20"}},
        {"front stays on", {Dword(1), Dword(0)}, {front, rear}, {}},
        {"front off", {Dword(0), Dword(0)}, {front, rear}, {}},
        {"front on again", {Dword(1), Dword(1)}, {front, front}, {u"FRONT_FEED:F5!20"}},
        {"front off again", {Dword(0), Dword(0)}, {front, rear}, {}},
        {"front on, not confirmed", {Dword(1), Dword(0), Dword(0)}, {front, front, rear}, {}},
        {"front on, the second read fails", {Dword(1), Dword(0, 0), Dword(0)}, {front, front, rear}, {}},
        {"rear on, confirmed", {Dword(0), Dword(1), Dword(1)}, {front, rear, rear}, {u"FRONT_FEED:F5!20"}},
        {"rear stays on", {Dword(0), Dword(1)}, {front, rear}, {}},
    };
    AppEvents app({u"FRONT_FEED:F5!20", u"FRONT_FEED:F1!16"});
    auto poller = Poller();
    for (const Cycle& c : kCycles) {
        SCOPED_TRACE(c.what);
        Forget();
        driver_.script(ZRNLLD_CMD_POLL_SENSOR, c.reads);
        driver_.script(ZRNLLD_CMD_GET_INDICATOR, {Dword(5)});
        // A cycle that fired pauses 2000 ms; one that fired nothing pauses 500.
        EXPECT_EQ(poller->Cycle(), c.fired.empty() ? 500u : 2000u);
        EXPECT_EQ(SensorReads(), c.paths);
        EXPECT_EQ(app.Set(), c.fired);
    }
}

// A PaperInFuncNumber from 1 to 8 is used directly, and the indicator is not read. A value of 0,
// past 8, or negative falls back to the Segment1 indicator. A failed indicator read gives F1. With
// EnablePaperIn at 0, no sensor is read at all.
TEST_F(ButtonThreadTest, TheFunctionOfASheetIsTheSettingsOrTheIndicators) {
    struct Case {
        const char* what;
        int enablePaperIn;
        int paperInFunction;
        DriverAnswer indicator;
        Fired fired;
        bool indicatorRead;
    };
    const Case kCases[] = {
        {"indicator at 5", 1, 0, Dword(5), {u"FRONT_FEED:F5!20"}, true},
        {"the setting 3", 1, 3, Dword(5), {u"FRONT_FEED:F3!18"}, false},
        {"a setting past 8 leaves it to the indicator", 1, 12, Dword(5), {u"FRONT_FEED:F5!20"}, true},
        {"a negative setting leaves it to the indicator", 1, -1, Dword(5), {u"FRONT_FEED:F5!20"}, true},
        {"the indicator does not answer", 1, 0, Dword(5, 0), {u"FRONT_FEED:F1!16"}, true},
        {"paper-in off", 0, 0, Dword(5), {}, false},
    };
    AppEvents app({u"FRONT_FEED:F1!16", u"FRONT_FEED:F3!18", u"FRONT_FEED:F5!20"});
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(settings_.SetInt(u"EnablePaperIn", c.enablePaperIn));
        ASSERT_TRUE(settings_.SetInt(u"PaperInFuncNumber", c.paperInFunction));
        auto poller = Poller();
        driver_.script(ZRNLLD_CMD_POLL_SENSOR, {Dword(1), Dword(1)});
        driver_.script(ZRNLLD_CMD_GET_INDICATOR, {c.indicator});
        poller->Cycle();
        EXPECT_EQ(app.Set(), c.fired);
        bool indicatorRead = false;
        for (const auto& call : driver_.calls)
            if (call.word == ZRNLLD_CMD_GET_INDICATOR) indicatorRead = call.text == kSegment1;
        EXPECT_EQ(indicatorRead, c.indicatorRead);
        EXPECT_EQ(SensorReads().empty(), c.enablePaperIn == 0);
        // Drops any unread sensor answers, such as the two left when paper-in is off, so the next
        // row starts from its own script.
        driver_.script(ZRNLLD_CMD_POLL_SENSOR, {});
    }
}

// The rows read as follows. 0x10000 stops only simplex long, and 0x20000 only duplex long. 0x1
// stops every simplex press. 0x2 stops duplex short but lets simplex long through. 0x4 stops the
// sensor reads, and 0x3 leaves sheets alone. A long press that passes fires Configure as well.
TEST_F(ButtonThreadTest, DisableButtonsKeepsPressesAndSensorsFromTheApplication) {
    struct Case {
        plat::DWORD mask;
        int button;  // 0: none pressed, a sheet is at the front
        const char16_t* press;
        Fired fired;
    };
    const Case kCases[] = {
        {0x10000, 2, u"Short", {u"SIMPLEX:F3!2"}},
        {0x10000, 2, u"Long", {}},
        {0x10000, 3, u"Long", {u"Configure", u"DUPLEX:F3!10"}},
        {0x20000, 3, u"Long", {}},
        {0x20000, 3, u"Short", {u"DUPLEX:F3!10"}},
        {0x1, 2, u"Short", {}},
        {0x1, 2, u"Long", {}},
        {0x2, 3, u"Short", {}},
        {0x2, 2, u"Long", {u"Configure", u"SIMPLEX:F3!2"}},
        {0x3, 0, nullptr, {u"FRONT_FEED:F3!18"}},
        {0x4, 0, nullptr, {}},
    };
    AppEvents app({u"Configure", u"SIMPLEX:F3!2", u"DUPLEX:F3!10", u"FRONT_FEED:F3!18"});
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mask);
        SCOPED_TRACE(c.button);
        SetDisableButtons(c.mask);
        auto poller = Poller();  // the mask is read when the thread starts
        if (c.press) Press(c.button, 3, c.press);
        driver_.script(ZRNLLD_CMD_POLL_SENSOR, {Dword(1), Dword(1)});
        driver_.script(ZRNLLD_CMD_GET_INDICATOR, {Dword(3)});
        poller->Cycle();
        EXPECT_EQ(app.Set(), c.fired);
        // The sensors are read only when nothing is pressed.
        EXPECT_EQ(SensorReads().size(), !c.press && !(c.mask & 0x4) ? 2u : 0u);
        driver_.script(ZRNLLD_CMD_POLL_SENSOR, {});
    }
}

// With polling off, a cycle makes no driver call. The first cycle after polling resumes returns
// 500 and fires nothing despite the press. The next press fires, and its cycle returns 2000.
TEST_F(ButtonThreadTest, APressInTheFirstCycleAfterPollingResumesIsDropped) {
    AppEvents app({u"SIMPLEX:F3!2"});
    auto poller = Poller();
    scanner_->SetButtonPolling(0);
    EXPECT_EQ(poller->Cycle(), 500u);
    EXPECT_TRUE(driver_.calls.empty());
    scanner_->SetButtonPolling(1);
    Press(2, 3, u"Short");
    EXPECT_EQ(poller->Cycle(), 500u);
    EXPECT_EQ(app.Set(), Fired{});
    Press(2, 3, u"Short");
    EXPECT_EQ(poller->Cycle(), 2000u);
    EXPECT_EQ(app.Set(), Fired{u"SIMPLEX:F3!2"});
}

// A refused lock makes the cycle stop after LOCK_SCANNER. It sweeps orphans once, redraws nothing
// and reads no buttons. The unread press therefore stays in the driver's script and fires on the
// next cycle.
TEST_F(ButtonThreadTest, WhileAClientHoldsTheScannerOnlyTheOrphansAreReleased) {
    AppEvents app({u"SIMPLEX:F3!2"});
    auto poller = Poller();
    const int sweeps = parent_.sweeps;
    driver_.script(ZRNLLD_CMD_LOCK_SCANNER, {{0, ResultDocument(0x8003)}});
    Press(2, 3, u"Short");
    EXPECT_EQ(poller->Cycle(), 500u);
    EXPECT_EQ(driver_.words(), Words(std::begin(kLocked), std::end(kLocked)));
    EXPECT_EQ(parent_.sweeps, sweeps + 1);
    EXPECT_TRUE(scanner_->refreshes.empty());
    EXPECT_EQ(app.Set(), Fired{});
    // The press waits in the driver for the next cycle that gets the lock.
    EXPECT_EQ(poller->Cycle(), 2000u);
    EXPECT_EQ(app.Set(), Fired{u"SIMPLEX:F3!2"});
}

// Constructing the poller sweeps orphans once. Begin resets the page mode to 0, sets the refresh
// flag and shows the ready screen once, all inside a lock and an unlock.
TEST_F(ButtonThreadTest, TheThreadStartsOnTheCountersPageWithTheTwainScreen) {
    LcdState::Instance().SetLcdPageMode(2);
    const int sweeps = parent_.sweeps;
    CButtonPoller poller(*scanner_);
    EXPECT_EQ(parent_.sweeps, sweeps + 1);
    poller.Begin();
    EXPECT_EQ(LcdState::Instance().LcdPageMode(), 0u);
    EXPECT_TRUE(LcdState::Instance().Refresh());
    EXPECT_EQ(scanner_->readyScreens, 1);
    EXPECT_EQ(LcdState::Instance().ScreenId(), u"");  // shown, not stored
    EXPECT_EQ(driver_.words(), (Words{ZRNLLD_CMD_LOCK_SCANNER, ZRNLLD_CMD_UNLOCK_SCANNER}));

    // The refresh flag redraws the counters page once.
    Forget();
    LcdState::Instance().SetScreenId(kProfileScreen);
    poller.Cycle();
    // The refresh flag set by Begin draws slot 9 once and is cleared, so the second cycle adds
    // nothing.
    EXPECT_EQ(scanner_->rendered, Slots{9});
    EXPECT_FALSE(LcdState::Instance().Refresh());
    poller.Cycle();
    EXPECT_EQ(scanner_->rendered, Slots{9});

    // Without the lock there is no screen.
    Forget();
    driver_.script(ZRNLLD_CMD_LOCK_SCANNER, {{0, ResultDocument(0x8003)}});
    // When Begin is refused the lock, it shows no ready screen and makes no call after the lock.
    poller.Begin();
    EXPECT_EQ(scanner_->readyScreens, 0);
    EXPECT_EQ(driver_.words(), Words(std::begin(kLocked), std::end(kLocked)));
}

// Settings written after the poller started stay unread until the changed event is set. The first
// sheet still takes F5 from the indicator, and the counter maximum keeps its earlier value of
// 30000 instead of the 500 in HWProps.ini. After the event, the sheet takes F4, the maximum
// becomes 500, and slot 9 is redrawn.
TEST_F(ButtonThreadTest, TheSettingsEventMakesTheThreadReadTheSettingsAgain) {
    AppEvents app({u"FRONT_FEED:F5!20", u"FRONT_FEED:F4!19"});
    auto poller = Poller();
    std::u16string folder;
    ASSERT_TRUE(ProgramFilesX86MakerPath(u"KDX", folder));
    ASSERT_TRUE(CreateDirectoryChain(folder, false));
    ASSERT_TRUE(plat::WritePrivateProfileStringW(u"Counters", u"MaxPadCount", u"500",
                                                 (folder + u"HWProps.ini").c_str()));
    ASSERT_TRUE(settings_.SetInt(u"PaperInFuncNumber", 4));
    EXPECT_EQ(SheetInAndOut(*poller, app), Fired{u"FRONT_FEED:F5!20"});
    EXPECT_EQ(LcdState::Instance().CounterMaximums().MaxPadCount, 30000u);
    // The panel's side: another account may set the event by its name.
    const plat::UniqueHandle changed(
        plat::OpenEventW(plat::EVENT_MODIFY_STATE, FALSE, u"Global\\Telqa OrvandelZRNUserSettingsChanged"));
    ASSERT_TRUE(changed);
    ASSERT_TRUE(plat::SetEvent(changed.get()));
    Forget();
    EXPECT_EQ(SheetInAndOut(*poller, app), Fired{u"FRONT_FEED:F4!19"});
    EXPECT_EQ(LcdState::Instance().CounterMaximums().MaxPadCount, 500u);
    EXPECT_EQ(scanner_->rendered, Slots{9});  // the counters page shows the new maximum
}

// A semaphore holding the settings event's name keeps the thread from making that event. The
// thread then reads the settings on every cycle, so each of the two cycles redraws slot 9, and the
// setting of 4 written between the sheets is used at once.
TEST_F(ButtonThreadTest, WithoutASettingsEventEveryCycleReadsTheSettingsAgain) {
    // The name held by an object of another kind: the thread cannot make its event.
    const plat::UniqueHandle squatter(
        plat::CreateSemaphoreW(nullptr, 0, 1, u"Global\\Telqa OrvandelZRNUserSettingsChanged"));
    ASSERT_TRUE(squatter);
    AppEvents app({u"FRONT_FEED:F5!20", u"FRONT_FEED:F4!19"});
    auto poller = Poller();
    EXPECT_EQ(SheetInAndOut(*poller, app), Fired{u"FRONT_FEED:F5!20"});
    EXPECT_EQ(scanner_->rendered, (Slots{9, 9}));  // the counters page, once per cycle
    ASSERT_TRUE(settings_.SetInt(u"PaperInFuncNumber", 4));
    EXPECT_EQ(SheetInAndOut(*poller, app), Fired{u"FRONT_FEED:F4!19"});
}

// Over the TWAIN screen at mode 0, an install renders nothing. Switching to mode 2 draws slots 2,
// 4, 6 and 8 once, and a further cycle repeats nothing. A second install together with a switch to
// the profile pages draws slot 9.
TEST_F(ButtonThreadTest, ANewProgramRedrawsTheSoftwarePage) {
    LcdState& lcd = LcdState::Instance();
    auto poller = Poller(TwainScreenId);
    const auto install = [](const char16_t* name) {
        plat::UniqueKey key;
        const std::u16string path =
            u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + std::u16string(name);
        ASSERT_EQ(plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                        plat::KEY_WRITE | plat::KEY_WOW64_32KEY, nullptr, key.out(), nullptr),
                  0);
    };
    install(u"{A}");
    poller->Cycle();
    EXPECT_EQ(scanner_->rendered, Slots{});  // the counters page does not list programs
    lcd.SetLcdPageMode(2);
    poller->Cycle();
    EXPECT_EQ(scanner_->rendered, (Slots{2, 4, 6, 8}));
    poller->Cycle();
    EXPECT_EQ(scanner_->rendered, (Slots{2, 4, 6, 8}));
    install(u"{B}");
    lcd.SetScreenId(kProfileScreen);
    poller->Cycle();
    EXPECT_EQ(scanner_->rendered, (Slots{2, 4, 6, 8, 9}));
}

// Without a device handle, a cycle makes no driver call and pauses 600 ms instead of 500.
TEST_F(ButtonThreadTest, WithoutADeviceHandleTheCyclePausesLonger) {
    scanner_->CloseScanner();
    auto poller = Poller();
    EXPECT_EQ(poller->Cycle(), 600u);
    EXPECT_TRUE(driver_.calls.empty());
}

// Started as its owner would start it, the body signals ready with m_bThreadRunning set and makes
// the settings event for the panel. It stops within ten seconds. Its first driver call is the lock
// of Begin, which shows one ready screen.
TEST_F(ButtonThreadTest, TheThreadBodyRunsFromItsReadyEventToItsStop) {
    scanner_->StartThread();
    ASSERT_TRUE(scanner_->AwaitReady());
    EXPECT_TRUE(scanner_->Running());
    // The thread made the settings event for the panel.
    const plat::UniqueHandle changed(
        plat::OpenEventW(plat::EVENT_MODIFY_STATE, FALSE, u"Global\\Telqa OrvandelZRNUserSettingsChanged"));
    EXPECT_TRUE(changed);
    ASSERT_TRUE(scanner_->StopScannerThread(10000));
    EXPECT_EQ(driver_.words().front(), ZRNLLD_CMD_LOCK_SCANNER);
    EXPECT_EQ(scanner_->readyScreens, 1);
}

}  // namespace
