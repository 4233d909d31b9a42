// Scanner_KDX's fixed answers as the application reads them: the names, capabilities, class ids, default
// settings and the refusal of null out-pointers.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "platform/base/format.h"
#include "platform/com/bstr.h"
#include "platform/com/task_memory.h"
#include "tests/qz4hal/module/scanner_fixture.h"

namespace {

using kdx::testing::ScannerFixture;
using plat::HRESULT;

using ScannerKdx = ScannerFixture;

// A string answer: its HRESULT and its text (null as "(null)").
struct Answer {
    HRESULT hr;
    std::u16string text;
};

// Calls one BSTR getter through a member pointer. A null result is turned into the text "(null)",
// so a getter that fails without writing can still be compared as text.
Answer ask(IHardwareInterface& scanner, HRESULT (IHardwareInterface::*get)(plat::BSTR*)) {
    plat::Bstr text;
    const HRESULT hr = (scanner.*get)(text.out());
    return {hr, text.get() ? std::u16string(text.view()) : u"(null)"};
}

// The member-pointer table lets one loop check every string getter's HRESULT and text.
// ISISDriverName is the one case expected to answer E_NOTIMPL and leave its string null.
TEST_F(ScannerKdx, AnswersTheModelsFixedStrings) {
    struct Case {
        const char* name;
        HRESULT (IHardwareInterface::*get)(plat::BSTR*);
        HRESULT hr;
        std::u16string text;
    };
    const Case kCases[] = {
        {"FriendlyName", &IHardwareInterface::get_FriendlyName, plat::S_OK, u"Telqa Orvandel"},
        {"ISISDriverName", &IHardwareInterface::get_ISISDriverName, plat::E_NOTIMPL, u"(null)"},
        {"EventNames", &IHardwareInterface::get_EventNames, plat::S_OK,
         u"SIMPLEX:DUPLEX:FRONT_FEED:F1,F2,F3,F4,F5,F6,F7,F8"},
        {"SupportedResolutions", &IHardwareInterface::get_SupportedResolutions, plat::S_OK, u"200,300,600"},
        {"SupportedImageCaps", &IHardwareInterface::get_SupportedImageCaps, plat::S_OK,
         u"CUSTOMDSDATA,MOIRE,INVERT,MULTITWAIN,MULTISCANNER,DUPLEX,FLIPBACKSIDE,FRONTFEED,LCDPROFILES"},
        {"ShortName", &IHardwareInterface::get_ShortName, plat::S_OK, u"KDX"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Answer answer = ask(*scanner_.get(), c.get);
        EXPECT_EQ(answer.hr, c.hr);
        EXPECT_EQ(answer.text, c.text);
    }

    // The -1 sentinel shows that get_HasISISSupport writes nothing when it answers E_NOTIMPL.
    // get_HasMFButton then overwrites the same variable with 1.
    plat::LONG value = -1;
    EXPECT_EQ(scanner_->get_HasISISSupport(&value), plat::E_NOTIMPL);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(scanner_->get_HasMFButton(&value), plat::S_OK);
    EXPECT_EQ(value, 1);
    std::int16_t events = 0;
    EXPECT_EQ(scanner_->get_EventCount(&events), plat::S_OK);
    // The count of eight matches the eight functions F1 to F8 that follow the last colon of
    // EventNames.
    EXPECT_EQ(events, 8);
    plat::GUID interfaceId{}, properties{};
    EXPECT_EQ(scanner_->GetInterface(&interfaceId), plat::S_OK);
    EXPECT_EQ(scanner_->GetDevicePoperties(&properties), plat::S_OK);
    // GetInterface and GetDevicePoperties both report the same class id.
    EXPECT_EQ(interfaceId, CLSID_Scanner_KDX);
    EXPECT_EQ(properties, CLSID_Scanner_KDX);
}

// Every call runs while kCases is built, so all of them finish before any check. The sentinels
// info, number and text are checked afterwards to show that a refused call leaves its other
// out-arguments untouched.
TEST_F(ScannerKdx, RefusesEveryNullOutPointerWritingNothing) {
    struct Case {
        const char* name;
        HRESULT hr;
    };
    _QZSCANINFO info{};
    plat::LONG number = 0;
    plat::BSTR text = nullptr;
    const Case kCases[] = {
        {"FriendlyName", scanner_->get_FriendlyName(nullptr)},
        {"IsInstalled", scanner_->IsInstalled(nullptr)},
        {"EventCount", scanner_->get_EventCount(nullptr)},
        {"EventNames", scanner_->get_EventNames(nullptr)},
        {"SupportedResolutions", scanner_->get_SupportedResolutions(nullptr)},
        {"GetPresentation", scanner_->GetPresentation(0, nullptr)},
        {"GetInterface", scanner_->GetInterface(nullptr)},
        {"GetDefaults", scanner_->GetDefaults(nullptr)},
        {"ScanCommand", scanner_->ScanCommand(QZSCAN_GETMINWIDTH, &info, nullptr)},
        {"Scan written", scanner_->Scan(QZSCAN_CONFIG, &info, 0, nullptr, nullptr)},
        {"Scan pinfo", scanner_->Scan(QZSCAN_CONFIG, nullptr, 0, nullptr, &number)},
        {"GetLastError error", scanner_->GetLastError(nullptr, &text)},
        {"GetLastError message", scanner_->GetLastError(&number, nullptr)},
        {"HasMFButton", scanner_->get_HasMFButton(nullptr)},
        {"SupportedImageCaps", scanner_->get_SupportedImageCaps(nullptr)},
        {"ShortName", scanner_->get_ShortName(nullptr)},
        {"GetDevicePoperties", scanner_->GetDevicePoperties(nullptr)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.hr, plat::E_POINTER);
    }
    // info was passed to ScanCommand and to Scan, and number to Scan and GetLastError, yet both
    // still hold 0.
    EXPECT_EQ(info.Value, 0);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(text, nullptr);
}

// The 232 bytes of the defaults, field by field in record order.
constexpr std::int32_t kDefaultWords[58] = {
    0,    0,    2,    0, 0, 600, 600, 16, 8500,  14000, 8500, 118000, 50,  0x40000, 0x28222807,
    2550, 319,  3300, 1, 1, 50,  50,  50, 300,   300,   185,  185,    185, 0,       0,
    2550, 3300, 0,    0, 0, 0,   0,   0,  0,     4,     0,    0,      0,   0,       0,
    0,    0,    0,    0, 0, 1,   1,   0,  64000, 0,     0,    0,      0};

// Two calls must give distinct blocks that both equal kDefaultWords. Editing and freeing the first
// leaves the second unchanged, and a later call again returns the same defaults, so a caller's
// edits reach neither.
TEST_F(ScannerKdx, GivesEachCallerItsOwnBlockOfTheDefaults) {
    _QZSCANINFO* first = nullptr;
    _QZSCANINFO* second = nullptr;
    ASSERT_EQ(scanner_->GetDefaults(&first), plat::S_OK);
    ASSERT_EQ(scanner_->GetDefaults(&second), plat::S_OK);
    ASSERT_NE(first, second);
    // Compares the first 232 bytes of the returned record, the size of the table, against
    // kDefaultWords.
    EXPECT_EQ(std::memcmp(first, kDefaultWords, sizeof kDefaultWords), 0);
    first->Xresolution = 600;
    first->Value = 7;
    // The blocks are task memory, so the caller frees each one with CoTaskMemFree.
    plat::CoTaskMemFree(first);
    EXPECT_EQ(std::memcmp(second, kDefaultWords, sizeof kDefaultWords), 0);
    plat::CoTaskMemFree(second);
    ASSERT_EQ(scanner_->GetDefaults(&first), plat::S_OK);
    EXPECT_EQ(std::memcmp(first, kDefaultWords, sizeof kDefaultWords), 0);
    plat::CoTaskMemFree(first);
}

// Before any command, GetLastError gives 0 and a null message. After that it reports the status of
// the last ScanCommand: FAIL after GETADFSTATUS, then 0 again once GETMINWIDTH succeeds.
TEST_F(ScannerKdx, ReportsNoErrorAndANullMessageBeforeAnyCommandThenTheLastStatus) {
    plat::LONG error = -1;
    plat::Bstr message;
    EXPECT_EQ(scanner_->GetLastError(&error, message.out()), plat::S_OK);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(message.get(), nullptr);

    _QZSTATUS status = QZHARDWARE_STATUS_OK;
    // The call itself returns S_OK even when the scan fails; the scan status comes back through
    // the third argument. A null record is accepted for GETADFSTATUS.
    ASSERT_EQ(scanner_->ScanCommand(QZSCAN_GETADFSTATUS, nullptr, &status), plat::S_OK);
    EXPECT_EQ(status, QZHARDWARE_STATUS_FAIL);  // no wrapper before INITIALIZE
    EXPECT_EQ(scanner_->GetLastError(&error, message.out()), plat::S_OK);
    EXPECT_EQ(static_cast<std::uint32_t>(error), QZHARDWARE_STATUS_FAIL);

    _QZSCANINFO info{};
    ASSERT_EQ(scanner_->ScanCommand(QZSCAN_GETMINWIDTH, &info, &status), plat::S_OK);
    EXPECT_EQ(info.Value, 225);
    EXPECT_EQ(scanner_->GetLastError(&error, message.out()), plat::S_OK);
    EXPECT_EQ(error, 0);
}

TEST_F(ScannerKdx, RefusesAPresentationAboveTwo) {
    plat::IPicture* picture = nullptr;
    // Index 3 is refused with E_INVALIDARG and the picture pointer stays null.
    EXPECT_EQ(scanner_->GetPresentation(3, &picture), plat::E_INVALIDARG);
    EXPECT_EQ(picture, nullptr);
}

// The HAL service signals the application's button events under names made of the module's answers:
// the class id without braces, the friendly name, a mode of EventNames and a function of it, and the
// event's index (the mode's eight functions before it, plus the function's own place).
TEST_F(ScannerKdx, AnswersMakeTheButtonEventNameTheServiceSignals) {
    plat::GUID clsid{};
    ASSERT_EQ(scanner_->GetInterface(&clsid), plat::S_OK);
    const std::u16string braced = plat::guidToString(clsid);
    // substr(1, size - 2) drops the first and last characters, which are the braces of the string
    // form.
    const std::u16string bare = braced.substr(1, braced.size() - 2);
    const Answer friendly = ask(*scanner_.get(), &IHardwareInterface::get_FriendlyName);
    const std::u16string names = ask(*scanner_.get(), &IHardwareInterface::get_EventNames).text;
    std::int16_t count = 0;
    ASSERT_EQ(scanner_->get_EventCount(&count), plat::S_OK);

    // Everything before the last colon is the list of modes, and everything after it is the
    // comma-separated function list.
    const std::size_t modesEnd = names.rfind(u':');
    const std::u16string modes = names.substr(0, modesEnd);
    const std::u16string functions = names.substr(modesEnd + 1);
    const std::u16string mode = modes.substr(0, modes.find(u':'));  // the simplex button's
    const int modeIndex = 0;
    const int function = 3;
    std::u16string rest = functions;
    // Each pass drops one name and its comma. With function 3 the loop runs twice, so rest begins
    // at F3.
    for (int f = 1; f < function; ++f)
        rest = rest.substr(rest.find(u',') + 1);
    const std::u16string functionName = rest.substr(0, rest.find(u','));

    // The index is modeIndex * count + function - 1, which here is 0 * 8 + 3 - 1 = 2: the
    // function's place counted from zero within the first mode.
    EXPECT_EQ(plat::FormatWC(u"Global\\{%s}!%s!%s:%s!%d", bare.c_str(), friendly.text.c_str(), mode.c_str(),
                             functionName.c_str(), modeIndex * count + function - 1),
              u"Global\\{55C04371-8CF1-4E73-84B0-6F597A60D323}!Telqa Orvandel!SIMPLEX:F3!2");
}

// The module object count goes up by one while a second scanner lives and drops back when it is
// released. With an outer unknown, asking for IHardwareInterface gives CLASS_E_NOAGGREGATION,
// while asking for IUnknown succeeds. The inner object's IHardwareInterface then answers IUnknown
// with the outer object's pointer.
TEST_F(ScannerKdx, HoldsTheModuleWhileItLivesAndAnswersOneIdentityWhenAggregated) {
    const plat::LONG before = plat::moduleObjectCount().load();
    {
        plat::ComPtr<IHardwareInterface> other = makeScanner();
        EXPECT_EQ(plat::moduleObjectCount().load(), before + 1);
    }
    EXPECT_EQ(plat::moduleObjectCount().load(), before);

    plat::ComPtr<plat::IUnknown> inner;
    EXPECT_EQ(plat::createObject<CKDX_Scanner>(scanner_.get(), IID_IHardwareInterface, inner.outVoid()),
              plat::CLASS_E_NOAGGREGATION);
    ASSERT_EQ(plat::createObject<CKDX_Scanner>(scanner_.get(), plat::IID_IUnknown, inner.outVoid()),
              plat::S_OK);
    plat::ComPtr<IHardwareInterface> hardware;
    ASSERT_EQ(inner->QueryInterface(IID_IHardwareInterface, hardware.outVoid()), plat::S_OK);
    plat::ComPtr<plat::IUnknown> identity;
    ASSERT_EQ(hardware->QueryInterface(plat::IID_IUnknown, identity.outVoid()), plat::S_OK);
    plat::ComPtr<plat::IUnknown> outer;
    ASSERT_EQ(scanner_->QueryInterface(plat::IID_IUnknown, outer.outVoid()), plat::S_OK);
    EXPECT_EQ(identity.get(), outer.get());
}

}  // namespace
