/*
 * Checks CZRNHALScanner::raw_Control's standard codes, namely argument checks, open, close and
 * set-process-id, against a fake driver whose answers each case scripts. Make builds a scanner and
 * empties the captured log. Control sends a code with the fixture's shared VARIANTs, so a test can
 * put a process id in in_ beforehand. Checks then compare the log lines, minus raw_Control's own
 * trace, with the words the fake driver recorded. The process-wide ScanSession and a registry
 * session value decide when open and lock answer busy.
 */
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "hal/contract/hal_definitions.h"
#include "hal/scanner/scan_session.h"
#include "hal/scanner/zrn_hal_scanner.h"
#include "lld/contract/command_words.h"
#include "platform/base/hresult.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"
#include "tests/hal/scanner/fake_driver_exports.h"
#include "tests/testing/capture_logger.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::DriverAnswer;
using kdx::testing::ResultDocument;
using Lines = std::vector<std::u16string>;

constexpr char16_t kFeature[] = u"CZRNHALScannerBase Interface";
constexpr char16_t kPath[] = u"\\\\?\\usb#vid_e9d2&pid_04e1#5&1&0&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
const std::u16string kConnecting = std::u16string(u"Attempting to connect to scanner: ") + kPath;
const std::u16string kClosing = std::u16string(u"Attempting to close the scanner: ") + kPath;
constexpr char16_t kOpenLine[] = u"STANDARD CONTROL CODE: CC: 0x0E, Flags: 0x00, Value: 0x0000";
constexpr char16_t kCloseLine[] = u"STANDARD CONTROL CODE: CC: 0x0F, Flags: 0x00, Value: 0x0000";

class HalScannerControlTest : public testing::Test {
  protected:
    // Without ERROR and INFORMATION enabled for this feature, none of the expected control and
    // connect lines would be captured.
    HalScannerControlTest() { logger_.setLevel(kFeature, LOG_ERROR | LOG_INFORMATION); }

    // withDriver false passes empty DriverExports, giving a scanner with no driver. The log is
    // cleared so constructor lines never reach a check.
    std::unique_ptr<CZRNHALScanner> Make(bool withDriver = true) {
        auto scanner = std::make_unique<CZRNHALScanner>(
            nullptr, kPath, withDriver ? driver_.exports() : DriverExports{}, u"KDXJ.dll", u"", false);
        logger_.clear();
        return scanner;
    }
    plat::HRESULT Control(CZRNHALScanner& scanner, plat::LONG lCC) {
        plat::BSTR out = nullptr;
        return scanner.raw_Control(lCC, nullptr, &out, &in_, &out_);
    }
    // The lines without the call's own trace.
    Lines Texts() {
        // Drops lines beginning with "CZRNHALScannerBase::raw_Control", the method's entry and
        // exit trace, leaving only what the code path itself reported.
        Lines out;
        for (const std::u16string& t : logger_.texts())
            if (!t.starts_with(u"CZRNHALScannerBase::raw_Control")) out.push_back(t);
        return out;
    }
    // Empties both recorders, so the following assertions see only the next call.
    void Forget() {
        driver_.calls.clear();
        logger_.clear();
    }

    kdx::testing::TempPrefix prefix_;
    kdx::testing::CapturingLogger logger_;
    kdx::testing::FakeDriverExports driver_;
    plat::VARIANT in_{};
    plat::VARIANT out_{};
};

// A null out-string, input or output VARIANT each gives E_FAIL, and a code with the top bit set
// gives E_NOTIMPL. In all four cases there is no log line and no driver call.
TEST_F(HalScannerControlTest, RefusesNullArgumentsAndNonStandardCodesBeforeAnythingElse) {
    auto scanner = Make();
    plat::BSTR out = nullptr;
    EXPECT_EQ(scanner->raw_Control(ZRNHAL_CC_OPEN_SCANNER, nullptr, nullptr, &in_, &out_), plat::E_FAIL);
    EXPECT_EQ(scanner->raw_Control(ZRNHAL_CC_OPEN_SCANNER, nullptr, &out, nullptr, &out_), plat::E_FAIL);
    EXPECT_EQ(scanner->raw_Control(ZRNHAL_CC_OPEN_SCANNER, nullptr, &out, &in_, nullptr), plat::E_FAIL);
    EXPECT_EQ(Control(*scanner, static_cast<plat::LONG>(0x8000000E)), plat::E_NOTIMPL);
    EXPECT_EQ(Texts(), Lines{});
    EXPECT_TRUE(driver_.calls.empty());
    // Flags and value are logged and do not change the code.
    EXPECT_EQ(Control(*scanner, 0x0512340E), plat::S_OK);
    // Worked split of 0x0512340E: the low byte 0x0E is the code, the top byte 0x05 is the flags,
    // and the middle 16 bits 0x1234 are the value. The code still opens the connection.
    EXPECT_EQ(Texts(), (Lines{u"STANDARD CONTROL CODE: CC: 0x0E, Flags: 0x05, Value: 0x1234", kConnecting}));
}

TEST_F(HalScannerControlTest, OpenConnectsOnceAndAnswersBusyWhileAScanRuns) {
    struct Case {
        const char* what;
        bool driver;
        bool scanning;
        std::optional<DriverAnswer> answer;  // no value: no driver call expected
        plat::HRESULT expected;
        Lines lines;
    };
    // Without a driver, open logs only the code line and fails; while a scan session is active it
    // answers busy before any driver call. A driver that returns 0 with result 0x8008 maps to
    // busy, and with 0x8000 to E_FAIL.
    const Case kCases[] = {
        {"no driver", false, false, {}, plat::E_FAIL, {kOpenLine}},
        {"scan session active", true, true, {}, ZRNHAL_RESULT_BUSY, {kOpenLine}},
        {"connects", true, false, DriverAnswer{1, ResultDocument(0)}, plat::S_OK, {kOpenLine, kConnecting}},
        {"device in use",
         true,
         false,
         DriverAnswer{0, ResultDocument(0x8008)},
         ZRNHAL_RESULT_BUSY,
         {kOpenLine, kConnecting, std::u16string(u"Failed connecting to scanner: ") + kPath}},
        {"other failure",
         true,
         false,
         DriverAnswer{0, ResultDocument(0x8000)},
         plat::E_FAIL,
         {kOpenLine, kConnecting, std::u16string(u"Failed connecting to scanner: ") + kPath}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        if (c.answer) driver_.script(ZRNLLD_CMD_OPEN_SCANNER, {*c.answer});
        auto scanner = Make(c.driver);
        // ScanSession is process-wide, so ClearFor(77) runs after every case to keep the next
        // case, and later tests, free of it.
        if (c.scanning) ScanSession::Instance().Start(77);
        EXPECT_EQ(Control(*scanner, ZRNHAL_CC_OPEN_SCANNER), c.expected);
        ScanSession::Instance().ClearFor(77);
        EXPECT_EQ(Texts(), c.lines);
        if (c.answer) {
            ASSERT_EQ(driver_.calls.size(), 1u);
            EXPECT_EQ(driver_.calls[0].word, ZRNLLD_CMD_OPEN_SCANNER);
            // The open word is sent with no device handle and the device path as its text.
            EXPECT_EQ(driver_.calls[0].device, nullptr);
            EXPECT_EQ(driver_.calls[0].text, kPath);
        } else {
            EXPECT_TRUE(driver_.calls.empty());
        }
        scanner.reset();
        Forget();
    }
    // A connected object does not open a second connection.
    auto scanner = Make();
    EXPECT_EQ(Control(*scanner, ZRNHAL_CC_OPEN_SCANNER), plat::S_OK);
    Forget();
    EXPECT_EQ(Control(*scanner, ZRNHAL_CC_OPEN_SCANNER), plat::S_OK);
    EXPECT_TRUE(driver_.calls.empty());
    EXPECT_EQ(Texts(), (Lines{kOpenLine, std::u16string(u"Already connected to scanner: ") + kPath}));
}

// Closing a locked, connected scanner with a running scan session sends unlock, then close, logs
// kClosing before each, and ends the session. If the driver refuses both, the result is E_FAIL and
// each refusal adds its own failure line.
TEST_F(HalScannerControlTest, CloseUnlocksThenDisconnectsAndReportsOnlyTheDisconnect) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "driver refuses" : "driver agrees");
        auto scanner = Make();
        in_.vt = plat::VT_UI4;
        in_.ulVal = 31;
        ASSERT_EQ(Control(*scanner, ZRNHAL_CC_SET_PROCESS_ID), plat::S_OK);
        ASSERT_EQ(Control(*scanner, ZRNHAL_CC_OPEN_SCANNER), plat::S_OK);
        plat::LONG status = 0;
        ASSERT_EQ(scanner->raw_LockScanner(31, &status, 0), plat::S_OK);
        ScanSession::Instance().Start(31);
        if (refused) {
            driver_.script(ZRNLLD_CMD_UNLOCK_SCANNER, {{0, ResultDocument(0x8002)}});
            driver_.script(ZRNLLD_CMD_CLOSE_SCANNER, {{0, ResultDocument(0x8002)}});
        }
        Forget();
        EXPECT_EQ(Control(*scanner, ZRNHAL_CC_CLOSE_SCANNER), refused ? plat::E_FAIL : plat::S_OK);
        EXPECT_FALSE(ScanSession::Instance().Active());
        EXPECT_EQ(driver_.words(),
                  (std::vector<plat::DWORD>{ZRNLLD_CMD_UNLOCK_SCANNER, ZRNLLD_CMD_CLOSE_SCANNER}));
        Lines expected{kCloseLine, kClosing};
        if (refused) expected.push_back(u"Failed to unlock scanner");
        expected.push_back(kClosing);
        if (refused) expected.push_back(u"Failed to disconnect scanner");
        EXPECT_EQ(Texts(), expected);
        // Unlocked and disconnected whatever the driver said: nothing is left to close.
        Forget();
        EXPECT_EQ(Control(*scanner, ZRNHAL_CC_CLOSE_SCANNER), plat::S_OK);
        EXPECT_EQ(scanner->raw_UnlockScanner(&status), plat::S_OK);
        EXPECT_TRUE(driver_.calls.empty());
    }
}

// The test writes the console session id as ActiveSessionId under the prefixed
// SYSTEM\Prefix\Console key. Locking answers busy until a VT_UI4 process id has been set, which
// records that PID and session 3 without a driver call. Once the console session changes, locking
// is busy again.
TEST_F(HalScannerControlTest, ProcessIdRecordsTheClientAndTheConsoleSessionTheLockThenRequires) {
    plat::HKEY key = nullptr;
    ASSERT_EQ(plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, u"SYSTEM\\Prefix\\Console", 0, nullptr, 0,
                                    plat::KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    // The value is written as a 4-byte REG_DWORD from the local variable.
    auto setSession = [key](plat::DWORD session) {
        plat::RegSetValueExW(key, u"ActiveSessionId", 0, plat::REG_DWORD,
                             reinterpret_cast<const plat::BYTE*>(&session), sizeof session);
    };
    setSession(3);
    auto scanner = Make();
    plat::LONG status = 0;
    EXPECT_EQ(scanner->raw_LockScanner(31, &status, 0), ZRNHAL_RESULT_BUSY);

    // A VT_I4 id is rejected with a logged reason and leaves the stored process id at 0.
    in_.vt = plat::VT_I4;
    in_.lVal = 31;
    logger_.clear();
    EXPECT_EQ(Control(*scanner, ZRNHAL_CC_SET_PROCESS_ID), plat::E_FAIL);
    EXPECT_EQ(Texts(), (Lines{u"STANDARD CONTROL CODE: CC: 0x23, Flags: 0x00, Value: 0x0000",
                              u"ZRNHAL_CC_SET_PROCESS_ID Failed: incorrect type for Process Id"}));
    EXPECT_EQ(scanner->GetProcessId(), 0);

    in_.vt = plat::VT_UI4;
    EXPECT_EQ(Control(*scanner, ZRNHAL_CC_SET_PROCESS_ID), plat::S_OK);
    EXPECT_EQ(scanner->GetProcessId(), 31);
    EXPECT_EQ(scanner->GetSessionId(), 3u);
    EXPECT_TRUE(driver_.calls.empty());
    EXPECT_EQ(scanner->raw_LockScanner(31, &status, 0), plat::S_OK);
    EXPECT_EQ(driver_.words(), std::vector<plat::DWORD>{ZRNLLD_CMD_LOCK_SCANNER});
    EXPECT_EQ(scanner->raw_UnlockScanner(&status), plat::S_OK);

    // Another user at the console since: busy again, without a driver call.
    setSession(4);
    driver_.calls.clear();
    // With the console now at session 4, lock answers busy and sends nothing to the driver.
    EXPECT_EQ(scanner->raw_LockScanner(31, &status, 0), ZRNHAL_RESULT_BUSY);
    EXPECT_TRUE(driver_.calls.empty());
    plat::RegCloseKey(key);
}

}  // namespace
