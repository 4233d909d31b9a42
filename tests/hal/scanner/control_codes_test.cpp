// IZRNHAL::Control's table on the fake driver: what each code hands the driver, what it takes from and
// gives back to the client, and what it logs.
#include <gtest/gtest.h>
#include <cstring>
#include <optional>
#include <string>
#include <vector>
#include "hal/contract/hal_definitions.h"
#include "hal/scanner/control_table.h"
#include "hal/scanner/ihal_scanner_parent.h"
#include "hal/scanner/zrn_hal_scanner_base.h"
#include "lld/contract/command_words.h"
#include "platform/base/hresult.h"
#include "platform/base/utf.h"
#include "platform/com/class_objects.h"
#include "tests/hal/scanner/control_fixture.h"
#include "tests/platform/com/com_test_support.h"
#include "tests/testing/temp_prefix.h"

namespace {

using namespace kdx::testing;
using Bytes = std::vector<plat::BYTE>;
using Lines = std::vector<std::u16string>;

// The same DWORD and its little-endian bytes: a row whose driver input is kValueBytes checks that
// the client's VT_UI4 reached the driver low byte first, 0x11223344 becoming 44 33 22 11.
constexpr plat::DWORD kValue = 0x11223344;
const Bytes kValueBytes = {0x44, 0x33, 0x22, 0x11};
// Bytes the client passes as a byte array, and the bytes the driver must then receive.
const Bytes kImage = {1, 2, 3};
// The 64-bit input of the VT_I8 row (code 28); kColorBytes is its little-endian form, 08 first,
// that the driver must get.
constexpr plat::LONGLONG kColors = 0x0102030405060708;
const Bytes kColorBytes = {8, 7, 6, 5, 4, 3, 2, 1};
// kIn is the default XMLIn; kDoc is the text the scripted driver returns on TRUE.
constexpr char16_t kIn[] = u"<In/>";
constexpr char16_t kDoc[] = u"<Doc/>";
// Three 0x-prefixed eight-digit hex numbers, each followed by a space; with a first number of 1,
// the third (0x10, 16) becomes the pass-through output capacity that row 30 expects.
constexpr char16_t kPass[] = u"0x00000001 0x00000000 0x00000010 ";

// The first line every table call logs. For lCC 0x01234504, cc is the low byte 0x04, flags the
// high byte 0x01 and value the middle bytes 0x2345.
std::u16string StandardLine(int cc, int flags = 0, int value = 0) {
    return plat::FormatW(u"STANDARD CONTROL CODE: CC: 0x%02X, Flags: 0x%02X, Value: 0x%04X", cc, flags,
                         value);
}

using ControlCodesTest = BufferObjectsFixture;

// The type the loop puts in the client's input VARIANT before the call.
enum class ClientIn { Ui4, I8, Bytes };

// One code's expectations: what its driver call carries, which HRESULT each scenario gives and
// which line follows the standard line.
struct Row {
    int cc;
    plat::DWORD word;  // 0: no driver call, the same answer whatever the driver does
    // With the fake's device handle when true, with a null device otherwise (only code 0).
    bool handle;
    const char16_t* xmlIn;
    ClientIn in;
    std::optional<std::u16string> text;  // the driver's input text; none: not given
    Bytes bytes;                         // the driver's input bytes
    // True when the driver gets a text output slot; the client's output string is then replaced.
    bool textOut;
    std::size_t outCapacity;  // 0: no output buffer
    // The HRESULTs for driver TRUE, driver FALSE, driver busy and no driver; only code 8 answers
    // busy differently, with ZRNHAL_RESULT_BUSY.
    plat::HRESULT onTrue, onFalse, onBusy, noDriver;
    std::u16string success;  // the line after the driver's TRUE
    std::u16string name;     // the failure line's name
    Lines own = {};          // the lines of a code without a driver call
};

// Short names that keep the table rows on one line.
constexpr plat::HRESULT kOk = plat::S_OK;
constexpr plat::HRESULT kFail = plat::E_FAIL;
constexpr plat::HRESULT kLld = ZRNHAL_RESULT_LLD_FAILED;

// A code with no driver call: word 0, so every scenario expects hr, and its own lines follow the
// standard line. By default it gives S_OK and logs nothing more.
Row Plain(int cc, const char16_t* name, Lines lines = {}, plat::HRESULT hr = kOk) {
    return {cc, 0, false, kIn, ClientIn::Ui4, {}, {}, false, 0, hr, hr, hr, hr, u"", name, std::move(lines)};
}

// A handle call that hands the driver no input text and gets a text output slot; success logs the
// name and the quoted kDoc, FALSE and busy give ZRNHAL_RESULT_LLD_FAILED, and no driver gives
// E_FAIL.
Row TextOut(int cc, plat::DWORD word, const char16_t* name) {
    return {cc,   word, true, kIn,  ClientIn::Ui4, {},    {},
            true, 0,    kOk,  kLld, kLld,          kFail, std::u16string(name) + u": \"<Doc/>\"",
            name};
}

// Like TextOut but with no output slot, so the success line is the name alone and the client's
// string stays "old".
Row Bare(int cc, plat::DWORD word, const char16_t* name) {
    return {cc, word, true, kIn, ClientIn::Ui4, {}, {}, false, 0, kOk, kLld, kLld, kFail, name, name};
}

// clang-format off
std::vector<Row> Rows() {
    // Rows 18, 37 and 38 all log under ZRNHAL_CC_CONTROL and quote the input text, not the
    // driver's document; codes 20 and 21 refuse kIn with E_INVALIDARG and a parse line.
    return {
        {0, ZRNLLD_CMD_GET_DEVICE_LIST, false, kIn, ClientIn::Ui4, {}, {}, true, 0, kOk, kLld, kLld, kFail, u"ZRNHAL_CC_GET_SCANNERS: \"<Doc/>\"", u"ZRNHAL_CC_GET_SCANNERS"},
        Plain(1, u""),
        Plain(2, u""),
        {3, ZRNLLD_CMD_GET_STATUS, true, kIn, ClientIn::Ui4, {}, {}, false, 4, kOk, kLld, kLld, kFail, u"ZRNHAL_CC_STATUS: \"7\"", u"ZRNHAL_CC_STATUS"},
        TextOut(4, ZRNLLD_CMD_GET_INFO, u"ZRNHAL_CC_INFO"),
        {5, ZRNLLD_CMD_POLL_SENSOR, true, kIn, ClientIn::Ui4, kIn, {}, false, 4, kOk, kLld, kLld, kFail, u"ZRNHAL_CC_POLL_SENSOR: \"7\"", u"ZRNHAL_CC_POLL_SENSOR"},
        TextOut(6, ZRNLLD_CMD_GET_SUPPORTED, u"ZRNHAL_CC_GET_SUPPORTED"),
        TextOut(7, ZRNLLD_CMD_GET_CURRENT, u"ZRNHAL_CC_GET_CURRENT"),
        {8, ZRNLLD_CMD_SET_CURRENT, true, kIn, ClientIn::Ui4, kIn, {}, true, 0, kOk, kLld, ZRNHAL_RESULT_BUSY, kFail, u"ZRNHAL_CC_SET_CURRENT: \"<Doc/>\"", u"ZRNHAL_CC_SET_CURRENT"},
        TextOut(9, ZRNLLD_CMD_RESET_CURRENT_SETTINGS, u"ZRNHAL_CC_RESET_SETTINGS"),
        Bare(10, ZRNLLD_CMD_RESET_HARDWARE, u"ZRNHAL_CC_RESET_HARDWARE"),
        Bare(11, ZRNLLD_CMD_CANCEL_OPERATION, u"ZRNHAL_CC_CANCEL_OPERATION"),
        TextOut(12, ZRNLLD_CMD_GET_FIRMWARE_VERSION, u"ZRNHAL_CC_GET_FIRMWARE_VERSION"),
        {13, ZRNLLD_CMD_WRITE_FIRMWARE, true, kIn, ClientIn::Bytes, kIn, kImage, true, 0, kOk, kLld, kLld, kFail, u"ZRNHAL_CC_WRITE_FIRMWARE: \"<Doc/>\"", u"ZRNHAL_CC_WRITE_FIRMWARE"},
        // 14 and 15 connect and disconnect: their own tests.
        Plain(16, u""),
        Plain(17, u""),
        {18, ZRNLLD_CMD_EXEC_CONTROL, true, kIn, ClientIn::Ui4, kIn, kValueBytes, true, 0, kOk, kLld, kLld, kFail, u"ZRNHAL_CC_CONTROL: \"<In/>\"", u"ZRNHAL_CC_CONTROL"},
        {19, ZRNLLD_CMD_RESET_SCANNER_COUNTER, true, kIn, ClientIn::Ui4, kIn, kValueBytes, true, 0, kOk, kLld, kLld, kFail, u"ZRNHAL_CC_RESET_SCANNER_COUNTER: \"<Doc/>\"", u"ZRNHAL_CC_RESET_SCANNER_COUNTER"},
        Plain(20, u"", {u"ZRNHAL_CC_ALLOCATEVBUFF Unable to parse XMLIn: \"<In/>\""}, plat::E_INVALIDARG),
        Plain(21, u"", {u"ZRNHAL_CC_RELEASEVBUFF Unable to parse XMLIn: \"<In/>\""}, plat::E_INVALIDARG),
        Bare(22, ZRNLLD_CMD_WRITE_DEFAULT_FIRMWARE, u"ZRNHAL_CC_WRITE_DEFAULT_FIRMWARE"),
        TextOut(23, ZRNLLD_CMD_START_CALIBRATION, u"ZRNHAL_CC_START_CALIBRATION"),
        {24, ZRNLLD_CMD_GET_CALIBRATION_STATUS, true, kIn, ClientIn::Ui4, {}, kValueBytes, true, 4, kOk, kLld, kLld, kFail, u"ZRNHAL_CC_GET_CALIBRATION_STATUS: \"<Doc/>\"", u"ZRNHAL_CC_GET_CALIBRATION_STATUS"},
        TextOut(25, ZRNLLD_CMD_START_CLEANING, u"ZRNHAL_CC_START_CLEANING"),
        {26, ZRNLLD_CMD_GET_CLEANING_STATUS, true, kIn, ClientIn::Ui4, {}, kValueBytes, true, 4, kOk, kLld, kLld, kFail, u"ZRNHAL_CC_GET_CLEANING_STATUS: \"<Doc/>\"", u"ZRNHAL_CC_GET_CLEANING_STATUS"},
        Bare(27, ZRNLLD_CMD_LCD_SPLASH, u"ZRNHAL_CC_LCD_SPLASH"),
        {28, ZRNLLD_CMD_SET_LCD_COLORS, true, kIn, ClientIn::I8, {}, kColorBytes, false, 0, kOk, kLld, kLld, kFail, u"ZRNHAL_CC_SET_LCD_COLORS", u"ZRNHAL_CC_SET_LCD_COLORS"},
        {29, ZRNLLD_CMD_WRITE_LCD, true, u"F1N1", ClientIn::Bytes, u"F1N1", kImage, false, 0, kOk, kLld, kLld, kFail, u"ZRNHAL_CC_WRITE_TO_LCD", u"ZRNHAL_CC_WRITE_TO_LCD"},
        {30, ZRNLLD_CMD_PASS_THROUGH, true, kPass, ClientIn::Bytes, kPass, kImage, true, 16, kOk, kLld, kLld, kFail, u"ZRNHAL_CC_PASS_THROUGH: \"<Doc/>\"", u"ZRNHAL_CC_PASS_THROUGH"},
        {31, ZRNLLD_CMD_POLL_BUTTON, true, kIn, ClientIn::Ui4, kIn, {}, false, 4, kOk, kLld, kLld, kFail, u"ZRNHAL_CC_POLL_BUTTON: \"7\"", u"ZRNHAL_CC_POLL_BUTTON"},
        {32, ZRNLLD_CMD_POLL_BUTTONS, true, kIn, ClientIn::Ui4, {}, kValueBytes, true, 0, kOk, kLld, kLld, kFail, u"ZRNHAL_CC_POLL_BUTTONS: \"<Doc/>\"", u"ZRNHAL_CC_POLL_BUTTONS"},
        Plain(33, u""),
        Plain(34, u""),
        Plain(35, u""),
        Plain(36, u""),
        {37, ZRNLLD_CMD_SET_PAGE_NUMBER, true, kIn, ClientIn::Ui4, {}, kValueBytes, false, 0, kOk, kLld, kLld, kFail, u"ZRNHAL_CC_CONTROL: \"<In/>\"", u"ZRNHAL_CC_CONTROL"},
        {38, ZRNLLD_CMD_SET_LCD_LANGUAGE, true, kIn, ClientIn::Ui4, kIn, {}, false, 0, kOk, kLld, kLld, kFail, u"ZRNHAL_CC_CONTROL: \"<In/>\"", u"ZRNHAL_CC_CONTROL"},
        Plain(39, u""),
        Plain(40, u""),
        Plain(255, u""),
    };
}
// clang-format on

struct Scenario {
    // The trace label of the scenario.
    const char* what;
    // Whether the scanner is built with the fake driver's exports.
    bool driver;
    // The BOOL the scripted driver returns.
    plat::BOOL ok;
    // The number handed to ResultDocument for a failing answer; 0 when it is not used.
    int code;
};

TEST_F(ControlCodesTest, EachCodeWiresItsDriverCommandAndAnswersByTheDriversResult) {
    // The busy scenario differs from driver FALSE only in the number 0x8008, which the checks
    // below single out.
    const Scenario kScenarios[] = {{"driver TRUE", true, 1, 0},
                                   {"driver FALSE", true, 0, 0x8002},
                                   {"driver busy", true, 0, 0x8008},
                                   {"no driver", false, 0, 0}};
    // Every row runs under all four scenarios, each with a new scanner, whose Make clears the log
    // and the calls.
    for (const Row& row : Rows()) {
        for (const Scenario& s : kScenarios) {
            SCOPED_TRACE(testing::Message() << "cc " << row.cc << ", " << s.what);
            auto scanner = Make<CZRNHALScannerBase>(s.driver);
            // Only codes with a driver word are scripted. TRUE returns kDoc and the bytes 7, 0, 0,
            // 0 (the DWORD 7), which give the "7" in status lines and the 7 in ulVal.
            if (row.word)
                driver_.script(row.word, {s.ok ? DriverAnswer{1, ResultDocument(0), kDoc, Bytes{7, 0, 0, 0}}
                                               : DriverAnswer{0, ResultDocument(s.code)}});
            switch (row.in) {
                case ClientIn::Ui4:
                    SetUi4(in_, kValue);
                    break;
                case ClientIn::I8:
                    plat::VariantClear(&in_);
                    in_.vt = plat::VT_I8;
                    in_.llVal = kColors;
                    break;
                case ClientIn::Bytes:
                    SetByteArray(in_, kImage);
                    break;
            }
            // Starting values that show which outputs the call changes.
            SetUi4(out_, 0);
            SetOutText(u"old");

            const plat::HRESULT hr = Control(*scanner, row.cc, row.xmlIn);

            // The driver is reached only for a row with a word on a scanner with a driver.
            const bool called = row.word && s.driver;
            // The standard line is always first, followed by the row's own lines, nothing, the
            // success line or the failure line.
            Lines expected{StandardLine(row.cc)};
            if (!row.word) {
                EXPECT_EQ(hr, row.onTrue);
                expected.insert(expected.end(), row.own.begin(), row.own.end());
            } else if (!s.driver) {
                EXPECT_EQ(hr, row.noDriver);
            } else if (s.ok) {
                EXPECT_EQ(hr, row.onTrue);
                expected.push_back(row.success);
            } else {
                EXPECT_EQ(hr, s.code == 0x8008 ? row.onBusy : row.onFalse);
                // For example code 11 on FALSE logs its name, " Failed: " and the quoted result
                // document for 0x8002.
                expected.push_back(row.name + u" Failed: \"" + ResultDocument(s.code) + u"\"");
            }
            EXPECT_EQ(Texts(), expected);
            // ASSERT rather than EXPECT, so calls[0] is never read from an empty list.
            ASSERT_EQ(driver_.calls.size(), called ? 1u : 0u);
            if (called) {
                const DriverCall& call = driver_.calls[0];
                EXPECT_EQ(call.word, row.word);
                EXPECT_EQ(call.device,
                          row.handle ? reinterpret_cast<void*>(FakeDriverExports::kHandle) : nullptr);
                // Compared both ways, so a row without text proves the driver got none.
                EXPECT_EQ(call.hasText, row.text.has_value());
                if (row.text) {
                    EXPECT_EQ(call.text, *row.text);
                }
                EXPECT_EQ(call.in, row.bytes);
                EXPECT_EQ(call.textOut, row.textOut);
                // The driver has an output buffer exactly when the row gives a capacity.
                EXPECT_EQ(call.outBuffer, row.outCapacity != 0);
                if (row.outCapacity) {
                    EXPECT_EQ(call.outCapacity, row.outCapacity);
                }
            }
            // What the client gets back: the output string only from a command that writes it (the old
            // one freed), the result document of code 5's failure, the output value in the data part.
            std::u16string text = u"old";
            // A text-out command replaces "old": kDoc on TRUE; on failure the old string is freed
            // and the client gets null.
            if (called && row.textOut) text = s.ok ? kDoc : u"(null)";
            // Code 5 alone hands the client the result document when the driver fails.
            if (called && row.cc == 5 && !s.ok) text = ResultDocument(s.code);
            EXPECT_EQ(OutText(), text);
            // Code 30's reply is a fixed-size byte array: 4 elements from the driver's four bytes
            // on TRUE, the 16-byte capacity on failure.
            if (row.cc == 30 && called) {
                EXPECT_EQ(out_.vt, plat::VT_ARRAY | plat::VT_UI1);
                EXPECT_EQ(out_.parray->rgsabound[0].cElements, s.ok ? 4u : 16u);
                EXPECT_EQ(out_.parray->fFeatures & plat::FADF_FIXEDSIZE, plat::FADF_FIXEDSIZE);
            } else {
                EXPECT_EQ(out_.vt, plat::VT_UI4);
                // Every other code keeps VT_UI4; 7 lands only after a successful call with an
                // output buffer.
                EXPECT_EQ(out_.ulVal, called && s.ok && row.outCapacity ? 7u : 0u);
            }
        }
    }
}

// A driver but no connect: status writes 0 over the client's VT_I4 5, keeps the type, fails with
// E_FAIL and never calls the driver.
TEST_F(ControlCodesTest, StatusWithoutAConnectionAnswersZeroAndFails) {
    auto scanner = Make<CZRNHALScannerBase>(true, false);
    SetUi4(out_, 5, plat::VT_I4);
    EXPECT_EQ(Control(*scanner, ZRNHAL_CC_STATUS), plat::E_FAIL);
    EXPECT_EQ(out_.vt, plat::VT_I4);
    EXPECT_EQ(out_.lVal, 0);
    EXPECT_TRUE(driver_.calls.empty());
    EXPECT_EQ(Texts(), (Lines{StandardLine(3), u"ZRNHAL_CC_STATUS: Scanner is not opened"}));
}

// An output DWORD lands in the data part of a value that holds plain data, its type kept; over an array or
// a string it would overwrite the pointer the client owns, so every code with one refuses that value,
// connected or not, before the driver, and leaves it as it was.
TEST_F(ControlCodesTest, AnOutputDwordIsWrittenOnlyOverPlainDataWithItsTypeKept) {
    // The kinds of output VARIANT each code is given.
    enum class Out { Empty, I4, Ui4, I8, Bool, Bytes, Text };
    struct Case {
        Out out;
        plat::VARTYPE vt;
        bool anyPlain;  // codes 3, 24 and 26 take it; 5 and 31 take VT_I4 and VT_UI4 only
    };
    const Case kOuts[] = {
        {Out::Empty, plat::VT_EMPTY, true}, {Out::I4, plat::VT_I4, true},
        {Out::Ui4, plat::VT_UI4, true},     {Out::I8, plat::VT_I8, true},
        {Out::Bool, plat::VT_BOOL, true},   {Out::Bytes, plat::VT_ARRAY | plat::VT_UI1, false},
        {Out::Text, plat::VT_BSTR, false}};
    // One scanner for each connection state, reused by every case inside.
    for (const bool connected : {true, false}) {
        auto scanner = Make<CZRNHALScanner>(true, connected);
        for (const int cc : {3, 5, 24, 26, 31}) {
            const bool onlyI4OrUi4 = cc == 5 || cc == 31;
            for (const Case& c : kOuts) {
                SCOPED_TRACE(testing::Message()
                             << "cc " << cc << " vt " << c.vt << " connected " << connected);
                plat::VariantClear(&out_);
                if (c.out == Out::Bytes) {
                    SetByteArray(out_, kImage);
                } else if (c.out == Out::Text) {
                    out_.vt = plat::VT_BSTR;
                    out_.bstrVal = plat::SysAllocString(u"kept");
                } else {
                    out_.vt = c.vt;
                    // Fills all eight bytes with 0x55, so byte 4 shows whether more than a DWORD
                    // was written.
                    out_.llVal = 0x5555555555555555;
                }
                // A bitwise copy of the struct, so its data part holds the same array or string
                // pointer as out_.
                const plat::VARIANT before = out_;
                SetUi4(in_, 1);
                // Scripts the code's own driver word, found through the control table, answering
                // 7.
                driver_.script(FindControlCode(static_cast<plat::BYTE>(cc))->word,
                               {{1, u"", {}, {7, 0, 0, 0}}});
                // The indicator's odd value keeps a button's press and leaves the LCD as it is.
                driver_.script(ZRNLLD_CMD_GET_INDICATOR, {{1, u"", {}, {1, 0, 0, 0}}});
                // The scanner is shared, so the calls and log from the previous case are cleared
                // here.
                Forget();
                // Codes 5 and 31 take only VT_I4 and VT_UI4; the others take any type marked
                // anyPlain.
                const bool takes = onlyI4OrUi4 ? c.vt == plat::VT_I4 || c.vt == plat::VT_UI4 : c.anyPlain;
                const plat::HRESULT hr = Control(*scanner, cc, kIn);
                EXPECT_EQ(out_.vt, c.vt);
                if (!takes) {
                    EXPECT_EQ(hr, plat::E_INVALIDARG);
                    EXPECT_TRUE(driver_.calls.empty());
                    // A refused value keeps its data part byte for byte, so the client's pointer
                    // is untouched.
                    EXPECT_EQ(std::memcmp(out_.dataPart, before.dataPart, sizeof before.dataPart), 0);
                    if (c.out == Out::Bytes) {
                        EXPECT_EQ(out_.parray->rgsabound[0].cElements, kImage.size());
                    }
                    if (c.out == Out::Text) {
                        EXPECT_EQ(plat::bstrView(out_.bstrVal), u"kept");
                    }
                    continue;
                }
                // Code 3 alone needs the connection; the others reach the driver either way.
                const bool answered = connected || cc != 3;
                EXPECT_EQ(hr, answered ? plat::S_OK : plat::E_FAIL);
                // Unconnected code 3 writes 0 but still keeps the type, as in the status test
                // above.
                EXPECT_EQ(out_.ulVal, answered ? 7u : 0u);
                EXPECT_EQ(out_.dataPart[4], 0x55);  // only the DWORD is written
            }
        }
        // Frees the array or string of the last case before the next scanner.
        plat::VariantClear(&out_);
    }
}

TEST_F(ControlCodesTest, NonStandardCodesAndFlagsAreNotTableRows) {
    auto scanner = Make<CZRNHALScannerBase>();
    // A code with the high bit set is not standard: E_NOTIMPL, no driver call and not even the
    // standard line.
    EXPECT_EQ(Control(*scanner, static_cast<plat::LONG>(0x80000003)), plat::E_NOTIMPL);
    EXPECT_TRUE(driver_.calls.empty());
    EXPECT_EQ(Texts(), Lines{});
    // Flags and value are only logged: the table is chosen by the low byte.
    EXPECT_EQ(Control(*scanner, 0x01234504), plat::S_OK);
    EXPECT_EQ(driver_.words(), std::vector<plat::DWORD>{ZRNLLD_CMD_GET_INFO});
    EXPECT_EQ(Texts(), (Lines{StandardLine(4, 1, 0x2345), u"ZRNHAL_CC_INFO: \"\""}));
}

// Records what the button thread's switch is told.
class ParentSpy final : public IHALScannerParent {
  public:
    void ReleaseScanner() override {}
    void ReleaseOrphans() override {}
    // Keeps the scanner and the process id in call order.
    void DisableButtonThread(IZRNHALScannerBase* scanner, plat::DWORD processId) override {
        disabled.push_back({scanner, processId});
    }
    void EnableButtonThread(IZRNHALScannerBase* scanner) override { enabled.push_back(scanner); }
    std::vector<std::pair<IZRNHALScannerBase*, plat::DWORD>> disabled;
    std::vector<IZRNHALScannerBase*> enabled;
};

TEST_F(ControlCodesTest, ClientVariantsOfTheWrongTypeAreRefusedBeforeTheDriver) {
    // Input and output kinds; TwoDims is a two-dimensional byte array, FromOne one with lower
    // bound 1.
    enum class Set { Ui4, I4, I8, Empty, Bytes, TwoDims, FromOne };
    struct Case {
        int cc;
        const char16_t* xmlIn;
        Set in;
        Set out;
        plat::HRESULT expected;
        Bytes driverIn;  // with the driver called
        // Lines logged after the standard line when the call is refused; only codes 33 and 35 log
        // one.
        Lines refusal = {};
    };
    // The driver input of cases that must pass the driver no bytes.
    const Bytes none;
    // Code 32 calls the driver with a VT_I4 input too, but passes it no bytes; codes 29, 30 and 13
    // need a one-dimensional byte array from bound 0, and code 29 also needs a non-empty XMLIn.
    const Case kCases[] = {
        {5, kIn, Set::Ui4, Set::I4, plat::S_OK, none},
        {5, kIn, Set::Ui4, Set::Ui4, plat::S_OK, none},
        {5, kIn, Set::Ui4, Set::I8, plat::E_INVALIDARG, none},
        {5, kIn, Set::Ui4, Set::Empty, plat::E_INVALIDARG, none},
        {31, kIn, Set::Ui4, Set::I4, plat::S_OK, none},
        {31, kIn, Set::Ui4, Set::Empty, plat::E_INVALIDARG, none},
        {18, kIn, Set::I4, Set::Ui4, plat::E_FAIL, none},
        {19, kIn, Set::Empty, Set::Ui4, plat::E_FAIL, none},
        {24, kIn, Set::I8, Set::Ui4, plat::E_FAIL, none},
        {26, kIn, Set::I4, Set::Ui4, plat::E_FAIL, none},
        {37, kIn, Set::I4, Set::Ui4, plat::E_FAIL, none},
        {37, kIn, Set::Ui4, Set::Ui4, plat::S_OK, kValueBytes},
        {28, kIn, Set::Ui4, Set::Ui4, plat::E_FAIL, none},
        {32, kIn, Set::Ui4, Set::Ui4, plat::S_OK, kValueBytes},
        {32, kIn, Set::I4, Set::Ui4, plat::S_OK, none},
        {29, u"F1N1", Set::Ui4, Set::Ui4, plat::E_FAIL, none},
        {29, u"F1N1", Set::TwoDims, Set::Ui4, plat::E_FAIL, none},
        {29, u"F1N1", Set::FromOne, Set::Ui4, plat::E_FAIL, none},
        {29, nullptr, Set::Bytes, Set::Ui4, plat::E_INVALIDARG, none},
        {29, u"", Set::Bytes, Set::Ui4, plat::E_INVALIDARG, none},
        {30, u"0x00000000 0x00000000 0x00000000 ", Set::TwoDims, Set::Ui4, plat::E_FAIL, none},
        {30, u"0x00000000 0x00000000 0x00000000 ", Set::FromOne, Set::Ui4, plat::E_FAIL, none},
        {30, u"0x00000000 0x00000000 0x00000000 ", Set::Bytes, Set::Ui4, plat::S_OK, kImage},
        {13, kIn, Set::Ui4, Set::Ui4, plat::E_INVALIDARG, none},
        {13, kIn, Set::FromOne, Set::Ui4, plat::E_INVALIDARG, none},
        {33,
         kIn,
         Set::I4,
         Set::Ui4,
         plat::E_FAIL,
         none,
         {u"ZRNHAL_CC_DISABLE_BUTTON_THREAD Failed: incorrect type for Process Id"}},
        {33, kIn, Set::Ui4, Set::Ui4, plat::S_OK, none, {}},
        {35,
         kIn,
         Set::Empty,
         Set::Ui4,
         plat::E_FAIL,
         none,
         {u"ZRNHAL_CC_SET_PROCESS_ID Failed: incorrect type for Process Id"}},
        {35, kIn, Set::Ui4, Set::Ui4, plat::S_OK, none, {}},
    };
    // Scalar kinds write kValue's bits under the chosen type; array kinds use SetByteArray's lower
    // bound and dimension parameters.
    const auto set = [](plat::VARIANT& v, Set kind) {
        switch (kind) {
            case Set::Ui4:
                SetUi4(v, kValue);
                break;
            case Set::I4:
                SetUi4(v, kValue, plat::VT_I4);
                break;
            case Set::I8:
                SetUi4(v, kValue, plat::VT_I8);
                break;
            case Set::Empty:
                SetUi4(v, kValue, plat::VT_EMPTY);
                break;
            case Set::Bytes:
                SetByteArray(v, kImage);
                break;
            case Set::TwoDims:
                SetByteArray(v, kImage, 0, 2);
                break;
            case Set::FromOne:
                SetByteArray(v, kImage, 1);
                break;
        }
    };
    // Shared by all cases, so the closing check counts the disable calls of all of them.
    ParentSpy parent;
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "cc " << c.cc << " in " << static_cast<int>(c.in) << " out "
                                        << static_cast<int>(c.out));
        auto scanner = Make<CZRNHALScannerBase>(true, true, &parent);
        set(in_, c.in);
        set(out_, c.out);
        EXPECT_EQ(Control(*scanner, c.cc, c.xmlIn), c.expected);
        // Codes 33 and 35 never reach the driver, even when they succeed.
        const bool tableCode = c.cc != 33 && c.cc != 35;
        if (c.expected == plat::S_OK && tableCode) {
            ASSERT_EQ(driver_.calls.size(), 1u);
            EXPECT_EQ(driver_.calls[0].in, c.driverIn);
        } else {
            EXPECT_TRUE(driver_.calls.empty());
        }
        // Logs are checked on refusals and always for codes 33 and 35: the standard line, then any
        // refusal line.
        if (c.expected != plat::S_OK || !tableCode) {
            Lines expected{StandardLine(c.cc)};
            expected.insert(expected.end(), c.refusal.begin(), c.refusal.end());
            EXPECT_EQ(Texts(), expected);
        }
    }
    // Only the right type reaches the switch, with this scanner and the process id given.
    ASSERT_EQ(parent.disabled.size(), 1u);
    // The single disable call comes from the VT_UI4 case of code 33; the VT_I4 case was refused.
    EXPECT_EQ(parent.disabled[0].second, kValue);
}

// The switch works on a scanner with no driver and no connection: disable passes the scanner and
// the process id 4321, enable the scanner alone.
TEST_F(ControlCodesTest, ButtonThreadSwitchTellsTheParent) {
    ParentSpy parent;
    auto scanner = Make<CZRNHALScannerBase>(false, false, &parent);
    SetUi4(in_, 4321);
    EXPECT_EQ(Control(*scanner, ZRNHAL_CC_DISABLE_BUTTON_THREAD), plat::S_OK);
    EXPECT_EQ(Control(*scanner, ZRNHAL_CC_ENABLE_BUTTON_THREAD), plat::S_OK);
    ASSERT_EQ(parent.disabled.size(), 1u);
    EXPECT_EQ(parent.disabled[0].first, scanner.get());
    EXPECT_EQ(parent.disabled[0].second, 4321u);
    EXPECT_EQ(parent.enabled, std::vector<IZRNHALScannerBase*>{scanner.get()});
}

TEST_F(ControlCodesTest, PassThroughReadsThreeNumbersAndSizesItsReply) {
    struct Case {
        const char* what;
        const char16_t* xmlIn;
        plat::BOOL ok;
        Bytes reply;  // the driver's output
        plat::HRESULT expected;
        bool called;
        std::optional<plat::ULONG> elements;  // none: pvBufOut not an array
        std::size_t capacity = 0;             // the output buffer the driver got
    };
    // A first number of 2 gives no output buffer and leaves out_ VT_UI4. Otherwise the third
    // number is the capacity; the array takes the reply's size, at most the capacity, or the full
    // capacity on FALSE. Fewer numbers, no 0x or no text fail before the driver; 0x01000000 is the
    // largest capacity and one more gives E_OUTOFMEMORY.
    const Case kCases[] = {
        {"no output", u"0x00000002 0x00000000 0x00000010 ", 1, {}, plat::S_OK, true, {}, 0},
        {"the reply's size", u"0x00000001 0x00000000 0x00000010 ", 1, Bytes(5, 9), plat::S_OK, true, 5u, 16},
        {"not implemented",
         u"0x00000001 0x00000000 0x00000010 ",
         0,
         {},
         ZRNHAL_RESULT_LLD_FAILED,
         true,
         16u,
         16},
        {"a reply larger than the array", u"0x00000001 0x00000000 0x00000004 ", 1, Bytes(6, 9), plat::S_OK,
         true, 4u, 4},
        {"two numbers", u"0x00000001 0x00000000 ", 1, {}, ZRNHAL_RESULT_LLD_FAILED, false, {}},
        {"no prefix", u"00000001 0x00000000 0x00000010 ", 1, {}, ZRNHAL_RESULT_LLD_FAILED, false, {}},
        {"no text", nullptr, 1, {}, ZRNHAL_RESULT_LLD_FAILED, false, {}},
        {"above the maximum", u"0x00000001 0x00000000 0x01000001 ", 1, {}, plat::E_OUTOFMEMORY, false, {}},
        {"at the maximum",
         u"0x00000001 0x00000000 0x01000000 ",
         1,
         {},
         plat::S_OK,
         true,
         0x01000000u,
         0x01000000},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        auto scanner = Make<CZRNHALScannerBase>();
        // Every case scripts the same answer, with the result document for 0x8003 and the case's
        // reply bytes.
        driver_.script(ZRNLLD_CMD_PASS_THROUGH, {{c.ok, ResultDocument(0x8003), u"", c.reply}});
        SetByteArray(in_, kImage);
        // Starts as VT_UI4 3, so a VT_UI4 after the call shows the output was left alone.
        SetUi4(out_, 3);
        EXPECT_EQ(Control(*scanner, ZRNHAL_CC_PASS_THROUGH, c.xmlIn), c.expected);
        ASSERT_EQ(driver_.calls.size(), c.called ? 1u : 0u);
        if (c.called) {
            EXPECT_EQ(driver_.calls[0].outBuffer, c.capacity != 0);
            EXPECT_EQ(driver_.calls[0].outCapacity, c.capacity);
            EXPECT_EQ(driver_.calls[0].in, kImage);
        }
        if (c.elements) {
            ASSERT_EQ(out_.vt, plat::VT_ARRAY | plat::VT_UI1);
            EXPECT_EQ(out_.parray->rgsabound[0].cElements, *c.elements);
            EXPECT_EQ(out_.parray->rgsabound[0].lLbound, 0);
            // The first byte 9 proves the reply was copied into the array.
            if (c.ok && !c.reply.empty()) {
                EXPECT_EQ(static_cast<const plat::BYTE*>(out_.parray->pvData)[0], 9);
            }
        } else if (c.expected == plat::E_OUTOFMEMORY) {
            // Out of memory leaves the output VT_EMPTY rather than the client's VT_UI4.
            EXPECT_EQ(out_.vt, plat::VT_EMPTY);
        } else {
            EXPECT_EQ(out_.vt, plat::VT_UI4);
        }
    }
}

}  // namespace
