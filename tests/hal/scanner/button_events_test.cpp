// What the service reads from a Buttons document, the names of the application's events, and the machine's
// DisableButtons switch.
#include <gtest/gtest.h>
#include <string>
#include "hal/scanner/button_event_names.h"
#include "hal/scanner/zrn_hal_scanner.h"
#include "tests/hal/scanner/button_fixtures.h"
#include "tests/hal/scanner/fake_driver_exports.h"
#include "tests/platform/registry/registry_test_support.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::ButtonsDocument;
using kdx::testing::FakeDriverExports;

// The rows together give the parser's rules. Button ID 2 sets dwSimplex and ID 3 sets dwDuplex;
// any other ID answers false. Only the exact text Long sets dwLong. A missing Function leaves
// dwFunction at 1. The first Event in the document decides, so a bare Event before a Button
// answers from its own Function and ignores the Button's Long. dwFunction is written even when the
// answer is false, as the lower-case and missing-text rows show.
TEST(ParseButtonEvents, ReadsThePressTheDocumentReports) {
    struct Case {
        const char* what;
        std::u16string document;
        bool answer;
        plat::DWORD simplex, duplex, longPress, function;
    };
    const Case kCases[] = {
        {"event with a function", u"<Buttons><Event Function=\"4\"/></Buttons>", true, 0, 0, 0, 4},
        {"event without a function", u"<Buttons><Event/></Buttons>", false, 0, 0, 0, 1},
        {"event before a button",
         u"<Buttons><Event Function=\"6\"/><Button ID=\"2\"><Event>Long</Event></Button>"
         u"</Buttons>",
         true, 0, 0, 0, 6},
        {"simplex long", u"<Buttons><Button ID=\"2\"><Event Function=\"3\">Long</Event></Button></Buttons>",
         true, 1, 0, 1, 3},
        {"duplex short", u"<Buttons><Button ID=\"3\"><Event Function=\"2\">Short</Event></Button></Buttons>",
         true, 0, 1, 0, 2},
        {"short without a function", u"<Buttons><Button ID=\"2\"><Event>Short</Event></Button></Buttons>",
         true, 1, 0, 0, 1},
        {"another button",
         u"<Buttons><Button ID=\"4\"><Event Function=\"3\">Short</Event></Button></Buttons>", false, 0, 0, 0,
         1},
        {"text in lower case",
         u"<Buttons><Button ID=\"2\"><Event Function=\"3\">long</Event></Button></Buttons>", false, 0, 0, 0,
         3},
        {"text missing", u"<Buttons><Button ID=\"3\"><Event Function=\"5\"/></Button></Buttons>", false, 0, 0,
         0, 5},
        {"button without an event", u"<Buttons><Button ID=\"2\"/></Buttons>", false, 0, 0, 0, 1},
        {"nothing pressed", u"<Buttons>\r\n</Buttons>", false, 0, 0, 0, 1},
        {"not a document", u"<Buttons>", false, 0, 0, 0, 1},
        {"driver, short simplex", ButtonsDocument(2, 7, u"Short"), true, 1, 0, 0, 7},
        {"driver, long duplex", ButtonsDocument(3, 9, u"Long"), true, 0, 1, 1, 9},
    };
    FakeDriverExports driver;
    // One scanner serves every row. Parsing needs no open device, and the fake driver is never
    // called for it.
    CZRNHALScanner scanner(nullptr, u"\\\\?\\usb#vid_e9d2&pid_04e1#1", driver.exports(), u"KDXJ.dll", u"",
                           true);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ButtonEvents events;
        // Every row expects 0 in these three fields, so presetting them to 1 proves that the
        // parser clears them and does not only set them.
        events.dwSimplex = events.dwDuplex = events.dwLong = 1;  // whatever a previous cycle left
        EXPECT_EQ(scanner.ParseButtonEvents(c.document, events), c.answer);
        EXPECT_EQ(events.dwSimplex, c.simplex);
        EXPECT_EQ(events.dwDuplex, c.duplex);
        EXPECT_EQ(events.dwLong, c.longPress);
        EXPECT_EQ(events.dwFunction, c.function);
    }
}

// The number after the last ! is derived from the function. For simplex it is function−1 (F3 gives
// 2, F1 gives 0). For duplex it is function+7 (F1 gives 8, F9 gives 16). For front feed it is
// function+15 (F5 gives 20). The device's name sits between the ! marks of the prefix.
TEST(ButtonEventNames, NameTheModeFunctionAndIndex) {
    const std::u16string device = u"Telqa Orvandel #2";
    const std::u16string prefix = u"Global\\{55C04371-8CF1-4E73-84B0-6F597A60D323}!Telqa Orvandel #2!";
    EXPECT_EQ(ConfigureEventName(device), prefix + u"Configure");
    EXPECT_EQ(ModeEventName(device, ButtonEventMode::Simplex, 3), prefix + u"SIMPLEX:F3!2");
    EXPECT_EQ(ModeEventName(device, ButtonEventMode::Simplex, 1), prefix + u"SIMPLEX:F1!0");
    EXPECT_EQ(ModeEventName(device, ButtonEventMode::Duplex, 1), prefix + u"DUPLEX:F1!8");
    EXPECT_EQ(ModeEventName(device, ButtonEventMode::Duplex, 9), prefix + u"DUPLEX:F9!16");
    EXPECT_EQ(ModeEventName(device, ButtonEventMode::FrontFeed, 5), prefix + u"FRONT_FEED:F5!20");
    // Unlike the others, the settings-changed name carries no device name, so one event serves
    // every device.
    EXPECT_EQ(std::u16string(kSettingsChangedEventName), u"Global\\Telqa OrvandelZRNUserSettingsChanged");
}

// The mask is a DWORD read from the model's key under HKLM in the 32-bit view. A missing key, a
// key of another model, or a value of another type all give 0.
TEST(GetDisableButtons, ReadsTheWholeMaskOfTheModel) {
    kdx::testing::TempPrefix prefix;
    FakeDriverExports driver;
    CZRNHALScanner scanner(nullptr, u"\\\\?\\usb#vid_e9d2&pid_04e1#1", driver.exports(), u"KDXJ.dll", u"",
                           true);
    // Before the key exists, the answer is 0 and not a failure.
    EXPECT_EQ(scanner.GetDisableButtons(u"KDX"), 0u);
    plat::UniqueKey key;
    ASSERT_EQ(plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, u"Software\\Brantomel\\KDX", 0, nullptr, 0,
                                    plat::KEY_WRITE | plat::KEY_WOW64_32KEY, nullptr, key.out(), nullptr),
              0);
    // The driver's document-source bits and the service's button bits live in the one value.
    ASSERT_EQ(kdx::testing::setDword(key.get(), u"DisableButtons", 0x3C007), 0);
    EXPECT_EQ(scanner.GetDisableButtons(u"KDX"), 0x3C007u);
    // Only the named model's key counts; KDY has none.
    EXPECT_EQ(scanner.GetDisableButtons(u"KDY"), 0u);
    ASSERT_EQ(kdx::testing::setString(key.get(), u"DisableButtons", u"4"), 0);  // not a DWORD: missing
    EXPECT_EQ(scanner.GetDisableButtons(u"KDX"), 0u);
    // The mask comes from the registry alone, so the driver must not be called.
    EXPECT_TRUE(driver.calls.empty());
}

}  // namespace
