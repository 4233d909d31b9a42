// What the service's scanner object adds around the base's control codes: the LCD language, and the LCD
// steps after codes 3, 19, 31, 33 and 34, seen through a spy of the LCD pages.
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>
#include "hal/contract/hal_definitions.h"
#include "hal/scanner/lcd_state.h"
#include "hal/scanner/zrn_hal_scanner.h"
#include "lld/contract/command_words.h"
#include "platform/base/hresult.h"
#include "platform/base/utf.h"
#include "tests/hal/scanner/control_fixture.h"
#include "tests/hal/scanner/lcd_pages_spy.h"
#include "tests/testing/temp_prefix.h"

namespace {

using namespace kdx::testing;
using Words = std::vector<plat::DWORD>;
using Slots = std::vector<plat::DWORD>;

// The indicator item read and written around the LCD; the indicator and set-indicator calls are
// checked to carry it.
constexpr char16_t kSegment1[] = u"/Scanner/Indicators/List/Item[@ID=\"Segment1\"]";
// Any screen id other than TwainScreenId.
constexpr char16_t kProfileScreen[] = u"<Profile/>";
// The value 1 as four bytes, low byte first, that the set-indicator call must send.
const std::vector<plat::BYTE> kOne = {1, 0, 0, 0};

// Records what the LCD pages are asked to do, and reports the press a test sets.
class LcdSpyScanner : public LcdPagesSpy {
  public:
    using LcdPagesSpy::LcdPagesSpy;

    // Every string handed over is recorded; the press the test set is copied out and its presence
    // is the result, so no press reads as a failed parse.
    bool ParseButtonEvents(std::u16string_view strButtons, ButtonEvents& events) override {
        parsed.emplace_back(strButtons);
        events = press.value_or(ButtonEvents{});
        return press.has_value();
    }
    void UpdateCounters(void* hDevice) override { counted.push_back(hDevice); }
    // Give the tests access to the LCD language the scanner keeps.
    plat::DWORD Language() const { return m_dwLcdLanguage; }
    void SetLanguage(plat::DWORD dwLanguage) { m_dwLcdLanguage = dwLanguage; }

    std::vector<std::u16string> parsed;
    std::optional<ButtonEvents> press;
    std::vector<void*> counted;
};

class ScannerAdditionsTest : public ControlFixture {
  protected:
    // LcdState::Instance() is one object for the process, so page mode, screen id and saved
    // indicator are reset before and after every test to keep tests from seeing each other's
    // state.
    ScannerAdditionsTest() { ResetLcd(); }
    ~ScannerAdditionsTest() override { ResetLcd(); }

    static void ResetLcd() {
        LcdState& lcd = LcdState::Instance();
        lcd.SetLcdPageMode(0);
        lcd.SetScreenId({});
        lcd.SetSavedIndicator(LcdState::kNoSavedIndicator);
    }
    void ScriptIndicator(plat::BOOL ok, plat::BYTE value) {
        // The indicator value is the first of four reply bytes; a failed read carries a failing
        // result document.
        driver_.script(ZRNLLD_CMD_GET_INDICATOR,
                       {{ok, ResultDocument(ok ? 0 : 0x8002), u"", {value, 0, 0, 0}}});
    }

    TempPrefix prefix_;
};

ButtonEvents Simplex() {
    ButtonEvents events;
    events.dwSimplex = 1;
    return events;
}

ButtonEvents Duplex() {
    ButtonEvents events;
    events.dwDuplex = 1;
    return events;
}

TEST_F(ScannerAdditionsTest, StatusPagesTheInfoPagesOnAPressWhileTheIndicatorIsEven) {
    struct Case {
        const char* what;
        plat::LONG lCC;
        bool connected;
        std::u16string screen;
        plat::BOOL indicatorRead;
        plat::BYTE indicator;
        std::optional<ButtonEvents> press;
        plat::DWORD modeBefore;
        plat::HRESULT expected;
        Words words;
        plat::DWORD modeAfter;
        Slots rendered;
    };
    // Only with a readable, even indicator are the buttons polled after the status.
    const Words kAll = {ZRNLLD_CMD_GET_STATUS, ZRNLLD_CMD_GET_INDICATOR, ZRNLLD_CMD_POLL_BUTTONS};
    const Words kNoPoll = {ZRNLLD_CMD_GET_STATUS, ZRNLLD_CMD_GET_INDICATOR};
    const Case kCases[] = {
        {"simplex on the ready screen",
         3,
         true,
         TwainScreenId,
         1,
         2,
         Simplex(),
         0,
         plat::S_OK,
         kAll,
         1,
         {2, 4, 6, 8}},
        {"simplex wraps", 3, true, TwainScreenId, 1, 0, Simplex(), 2, plat::S_OK, kAll, 0, {2, 4, 6, 8}},
        {"simplex off the ready screen",
         3,
         true,
         kProfileScreen,
         1,
         2,
         Simplex(),
         1,
         plat::S_OK,
         kAll,
         2,
         {9}},
        {"duplex goes back", 3, true, TwainScreenId, 1, 2, Duplex(), 0, plat::S_OK, kAll, 2, {2, 4, 6, 8}},
        {"duplex from 1", 3, true, u"", 1, 2, Duplex(), 1, plat::S_OK, kAll, 0, {9}},
        {"no press", 3, true, TwainScreenId, 1, 2, std::nullopt, 1, plat::S_OK, kAll, 1, {}},
        {"indicator odd", 3, true, TwainScreenId, 1, 3, Simplex(), 0, plat::S_OK, kNoPoll, 0, {}},
        {"indicator unreadable", 3, true, TwainScreenId, 0, 2, Simplex(), 0, plat::S_OK, kNoPoll, 0, {}},
        {"with a flag, the base's status only",
         0x01000003,
         true,
         TwainScreenId,
         1,
         2,
         Simplex(),
         0,
         plat::S_OK,
         {ZRNLLD_CMD_GET_STATUS},
         0,
         {}},
        {"not connected", 3, false, TwainScreenId, 1, 2, Simplex(), 0, plat::E_FAIL, {}, 0, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Simplex steps the page mode forward and duplex back, wrapping over 0 to 2: 0 to 1, 2 to
        // 0, 0 to 2, 1 to 0. On the ready screen slots 2, 4, 6 and 8 are rendered, on any other
        // screen, an empty id included, slot 9; without a press the mode stays and nothing is
        // rendered.
        auto scanner = Make<LcdSpyScanner>(true, c.connected);
        LcdState::Instance().SetScreenId(c.screen);
        LcdState::Instance().SetLcdPageMode(c.modeBefore);
        ScriptIndicator(c.indicatorRead, c.indicator);
        // The poll reply is scripted every time but taken only in the cases that poll.
        driver_.script(ZRNLLD_CMD_POLL_BUTTONS, {{1, ResultDocument(0), u"<Buttons/>"}});
        scanner->press = c.press;
        EXPECT_EQ(Control(*scanner, c.lCC), c.expected);
        EXPECT_EQ(driver_.words(), c.words);
        // Three words mean the buttons were polled: the indicator read names Segment1 with room
        // for four bytes, and the poll sends an empty text whose reply goes to ParseButtonEvents.
        if (c.words.size() == 3) {
            EXPECT_EQ(driver_.calls[1].text, kSegment1);
            EXPECT_EQ(driver_.calls[1].outCapacity, 4u);
            EXPECT_TRUE(driver_.calls[2].hasText);
            EXPECT_EQ(driver_.calls[2].text, u"");
            EXPECT_EQ(scanner->parsed, std::vector<std::u16string>{u"<Buttons/>"});
        } else {
            EXPECT_TRUE(scanner->parsed.empty());
        }
        EXPECT_EQ(LcdState::Instance().LcdPageMode(), c.modeAfter);
        EXPECT_EQ(scanner->rendered, c.rendered);
    }
}

TEST_F(ScannerAdditionsTest, CounterResetRendersThePagesOfTheCounterModeAndUpdatesTheCounters) {
    struct Case {
        const char* what;
        plat::LONG lCC;
        plat::BOOL ok;
        std::u16string screen;
        plat::DWORD mode;
        Slots rendered;
        bool counted;
    };
    const Case kCases[] = {
        {"on the ready screen", 19, 1, TwainScreenId, 0, {2, 4, 6, 8}, true},
        {"off it", 19, 1, kProfileScreen, 0, {9}, true},
        {"another page mode", 19, 1, TwainScreenId, 1, {}, true},
        {"the driver refuses", 19, 0, TwainScreenId, 0, {}, false},
        {"with a flag, the base's only", 0x00000113, 1, TwainScreenId, 0, {}, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Pages are rendered only in page mode 0, with the same slots by screen as on a press;
        // counters are updated whenever the driver accepts, the flagged word included, but not
        // when it refuses, which fails with ZRNHAL_RESULT_LLD_FAILED.
        auto scanner = Make<LcdSpyScanner>();
        LcdState::Instance().SetScreenId(c.screen);
        LcdState::Instance().SetLcdPageMode(c.mode);
        driver_.script(ZRNLLD_CMD_RESET_SCANNER_COUNTER, {{c.ok, ResultDocument(c.ok ? 0 : 0x8002)}});
        // The value handed in for the reset, together with the PadCount path.
        SetUi4(in_, 5);
        EXPECT_EQ(Control(*scanner, c.lCC, u"/ZRNScanner/PadCount"),
                  c.ok ? plat::S_OK : ZRNHAL_RESULT_LLD_FAILED);
        EXPECT_EQ(scanner->rendered, c.rendered);
        // The counters are updated once, with the fake driver's handle.
        EXPECT_EQ(scanner->counted,
                  c.counted ? std::vector<void*>{reinterpret_cast<void*>(FakeDriverExports::kHandle)}
                            : std::vector<void*>{});
    }
}

TEST_F(ScannerAdditionsTest, AButtonPressIsHiddenWhileTheIndicatorIsEven) {
    struct Case {
        const char* what;
        plat::BYTE pressed;
        plat::BOOL indicatorRead;
        plat::BYTE indicator;
        plat::LONG reported;
        Words words;
    };
    const Words kRead = {ZRNLLD_CMD_POLL_BUTTON, ZRNLLD_CMD_GET_INDICATOR};
    const Case kCases[] = {
        {"even", 1, 1, 4, 0, kRead},
        {"odd", 1, 1, 5, 1, kRead},
        {"unreadable", 1, 0, 4, 1, kRead},
        {"no press", 0, 1, 4, 0, {ZRNLLD_CMD_POLL_BUTTON}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // A press is reported as 0 only when the indicator reads even; odd or unreadable leave it
        // reported, and without a press the indicator is not read.
        auto scanner = Make<LcdSpyScanner>();
        driver_.script(ZRNLLD_CMD_POLL_BUTTON, {{1, ResultDocument(0), u"", {c.pressed, 0, 0, 0}}});
        ScriptIndicator(c.indicatorRead, c.indicator);
        // out_ starts at 77 so the test sees it overwritten, with its type kept VT_I4.
        SetUi4(out_, 77, plat::VT_I4);
        EXPECT_EQ(Control(*scanner, ZRNHAL_CC_POLL_BUTTON, u"/Scanner/Buttons/List/Item[@ID=\"1\"]"),
                  plat::S_OK);
        EXPECT_EQ(out_.vt, plat::VT_I4);
        EXPECT_EQ(out_.lVal, c.reported);
        EXPECT_EQ(driver_.words(), c.words);
    }
}

TEST_F(ScannerAdditionsTest, DisablingTheButtonThreadWithALanguageShowsTheReadyScreen) {
    auto scanner = Make<LcdSpyScanner>();
    scanner->SetLanguage(1036);
    ScriptIndicator(1, 6);
    SetUi4(in_, 4242);
    // With language 1036 set, disabling reads the indicator, saves it, writes 1 to Segment1 and
    // shows the ready screen once.
    EXPECT_EQ(Control(*scanner, ZRNHAL_CC_DISABLE_BUTTON_THREAD), plat::S_OK);
    EXPECT_EQ(driver_.words(), (Words{ZRNLLD_CMD_GET_INDICATOR, ZRNLLD_CMD_SET_INDICATOR}));
    EXPECT_EQ(driver_.calls[1].text, kSegment1);
    EXPECT_EQ(driver_.calls[1].in, kOne);
    EXPECT_EQ(LcdState::Instance().SavedIndicator(), 6);
    EXPECT_EQ(LcdState::Instance().ScreenId(), TwainScreenId);
    EXPECT_EQ(scanner->readyScreens, 1);

    // An unreadable indicator keeps the saved value; a flag in the word does not matter for this code.
    Forget();
    LcdState::Instance().SetScreenId({});
    ScriptIndicator(0, 9);
    // The low byte 0x21 is 33 with other bits set; the failed read leaves the saved 6 in place
    // while the ready screen is shown again, bringing readyScreens to 2.
    EXPECT_EQ(Control(*scanner, 0x05000021), plat::S_OK);
    EXPECT_EQ(LcdState::Instance().SavedIndicator(), 6);
    EXPECT_EQ(LcdState::Instance().ScreenId(), TwainScreenId);

    // Without a language, or with the wrong type, nothing reaches the LCD.
    Forget();
    scanner->SetLanguage(0);
    // Language 0 leaves the LCD alone and succeeds; a VT_I4 input fails.
    EXPECT_EQ(Control(*scanner, ZRNHAL_CC_DISABLE_BUTTON_THREAD), plat::S_OK);
    scanner->SetLanguage(1036);
    SetUi4(in_, 4242, plat::VT_I4);
    EXPECT_EQ(Control(*scanner, ZRNHAL_CC_DISABLE_BUTTON_THREAD), plat::E_FAIL);
    EXPECT_TRUE(driver_.calls.empty());
    // Still 2 from the two calls above: neither of these reached the ready screen.
    EXPECT_EQ(scanner->readyScreens, 2);

    // A language without a driver: the switch is told, the LCD cannot be.
    auto detached = Make<LcdSpyScanner>(false);
    detached->SetLanguage(1036);
    SetUi4(in_, 4242);
    // Without a driver the call fails and no ready screen is shown.
    EXPECT_EQ(Control(*detached, ZRNHAL_CC_DISABLE_BUTTON_THREAD), plat::E_FAIL);
    EXPECT_EQ(detached->readyScreens, 0);
}

TEST_F(ScannerAdditionsTest, EnablingTheButtonThreadKeepsOnlyAReadyScreenWithoutALanguage) {
    struct Case {
        std::u16string screen;
        plat::DWORD language;
        std::u16string after;
    };
    const Case kCases[] = {
        {TwainScreenId, 0, TwainScreenId},
        {TwainScreenId, 1031, u""},
        {kProfileScreen, 0, u""},
        {kProfileScreen, 1031, u""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << plat::toUtf8(c.screen) << " " << c.language);
        // After code 34 the language is always 0, and only a ready screen with no language set is
        // kept; any other screen id is cleared.
        auto scanner = Make<LcdSpyScanner>(false);
        scanner->SetLanguage(c.language);
        LcdState::Instance().SetScreenId(c.screen);
        // The low byte 0x22 is 34, with another bit set.
        EXPECT_EQ(Control(*scanner, 0x01000022), plat::S_OK);
        EXPECT_EQ(LcdState::Instance().ScreenId(), c.after);
        EXPECT_EQ(scanner->Language(), 0u);
    }
}

TEST_F(ScannerAdditionsTest, LcdLanguageComesFromTheValueOrTheLanguageName) {
    struct Case {
        const char16_t* xmlIn;
        std::optional<plat::VARTYPE> vt;  // none: no pvBufIn at all
        plat::DWORD value;
        plat::DWORD expected;
    };
    const Case kCases[] = {
        {u"ZH_SG", {}, 0, 2052},           {u"zh_cn", {}, 0, 2052},
        {u"zh-SG", {}, 0, 1028},           {u"zh", {}, 0, 1028},
        {u"Pt-BR", {}, 0, 1046},           {u"RU", {}, 0, 1049},
        {u"fr-CA", {}, 0, 1036},           {u"it", {}, 0, 1040},
        {u"de-AT", {}, 0, 1031},           {u"es", {}, 0, 1034},
        {u"ko-KR", {}, 0, 1042},           {u"tr", {}, 0, 1055},
        {u"en-US", {}, 0, 1033},           {u"", {}, 0, 1033},
        {u"de", plat::VT_UI4, 1041, 1041}, {u"de", plat::VT_UI4, 0, 1031},
        {u"de", plat::VT_I4, 1041, 1031},  {nullptr, plat::VT_UI4, 1041, 1041},
        {nullptr, plat::VT_I4, 1041, 7},   {nullptr, {}, 0, 7},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << (c.xmlIn ? plat::toUtf8(c.xmlIn) : "null") << " " << c.value);
        // A nonzero VT_UI4 value sets the language; otherwise the name decides, matched without
        // regard to case and by its language part alone for names such as "de-AT" and "fr-CA",
        // with an empty name giving 1033. With no name and no VT_UI4 value, the language stays 7.
        auto scanner = Make<LcdSpyScanner>();
        scanner->SetLanguage(7);
        plat::VARIANT in{};
        if (c.vt) SetUi4(in, c.value, *c.vt);
        const plat::Bstr text = c.xmlIn ? plat::Bstr(c.xmlIn) : plat::Bstr();
        // raw_Control is called directly so the text and the value can be null pointers; the
        // output is null too.
        EXPECT_EQ(scanner->raw_Control(ZRNHAL_CC_SET_LCD_LANGUAGE, text.get(), nullptr, c.vt ? &in : nullptr,
                                       nullptr),
                  plat::S_OK);
        EXPECT_EQ(scanner->Language(), c.expected);
        // The language is set without a driver call and without a trace text.
        EXPECT_TRUE(driver_.calls.empty());
        EXPECT_EQ(Texts(), std::vector<std::u16string>{});
    }
    // Any other word with code 38 is the base's: the driver's language word with the text.
    auto scanner = Make<LcdSpyScanner>();
    scanner->SetLanguage(7);
    // 0x126 carries 0x26, 38, in its low byte with another bit set, and goes to the base, which
    // sends the driver's language word with the text and leaves the scanner's language at 7.
    EXPECT_EQ(Control(*scanner, 0x00000126, u"de"), plat::S_OK);
    EXPECT_EQ(driver_.words(), Words{ZRNLLD_CMD_SET_LCD_LANGUAGE});
    EXPECT_EQ(driver_.calls[0].text, u"de");
    EXPECT_EQ(scanner->Language(), 7u);
    EXPECT_EQ(Texts(),
              (std::vector<std::u16string>{u"STANDARD CONTROL CODE: CC: 0x26, Flags: 0x00, Value: 0x0001",
                                           u"ZRNHAL_CC_CONTROL: \"de\""}));
    Forget();
    // Without a text the base's path fails.
    EXPECT_EQ(scanner->raw_Control(0x00000126, nullptr, nullptr, &in_, &out_), plat::E_FAIL);
}

}  // namespace
