/*
 * Drives CZRNHALScanner through a scripted fake driver, a capturing logger and a temporary prefix,
 * and checks each entry point by its HRESULT, the driver command words and input bytes it sends,
 * and the exact log lines it writes. Most tests build a scanner with Make, which records sleeps
 * instead of taking them. Others use MakeLocked, which also opens the scanner and locks it for
 * kPid, then forgets that setup. Lock, unlock, open, close and destruction are checked for the
 * order of their driver calls. The remaining tests cover the hardware properties file, the
 * firmware version comparison and the default getters.
 */
#include "hal/scanner/zrn_hal_scanner.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "hal/contract/hal_definitions.h"
#include "hal/scanner/lcd_state.h"
#include "hal/scanner/scan_session.h"
#include "lld/contract/command_words.h"
#include "platform/base/hresult.h"
#include "platform/base/last_error.h"
#include "platform/files/private_profile.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/kernel_types.h"
#include "platform/memory/file_mapping.h"
#include "platform/registry/registry.h"
#include "support/folders.h"
#include "tests/hal/scanner/fake_driver_exports.h"
#include "tests/testing/capture_logger.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::DriverAnswer;
using kdx::testing::ResultDocument;

constexpr char16_t kFeature[] = u"CZRNHALScannerBase Interface";
constexpr char16_t kPath[] = u"\\\\?\\usb#vid_e9d2&pid_04e1#5&1&0&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
constexpr plat::LONG kPid = 4242;

// Writes the active console session id into the registry. ASSERT needs a void return here, and a
// failed create ends only this helper, not the calling test.
void SetConsoleSession(plat::DWORD session) {
    plat::HKEY key = nullptr;
    ASSERT_EQ(plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, u"SYSTEM\\Prefix\\Console", 0, nullptr, 0,
                                    plat::KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    plat::RegSetValueExW(key, u"ActiveSessionId", 0, plat::REG_DWORD,
                         reinterpret_cast<const plat::BYTE*>(&session), sizeof session);
    plat::RegCloseKey(key);
}

// A scanner whose counter update and open buffers a test can see and set.
class TestScanner : public CZRNHALScanner {
  public:
    using CZRNHALScanner::CZRNHALScanner;
    // Records each device handle instead of updating counters, so tests can see whether the open
    // path asked for an update and with which handle.
    void UpdateCounters(void* hDevice) override { counted.push_back(hDevice); }
    // Puts a mapping handle into the scanner's open-buffer map under name through reset, so the
    // scanner's own cleanup is what must close it.
    void AddMMFile(const std::u16string& name, plat::HANDLE handle) {
        m_mapMMFiles[name].hMapping.reset(handle);
    }
    std::vector<void*> counted;
};

class HalScannerTest : public testing::Test {
  protected:
    // Error and information levels are both on for the interface feature, because the exact entry,
    // exit and failure lines are part of what the tests compare.
    HalScannerTest() { logger_.setLevel(kFeature, LOG_ERROR | LOG_INFORMATION); }

    // withDriver false hands over an empty DriverExports, the no-driver case; service true is the
    // only setting under which an open reports its device to UpdateCounters.
    std::unique_ptr<TestScanner> Make(bool withDriver = true, bool service = false) {
        auto scanner = std::make_unique<TestScanner>(
            nullptr, kPath, withDriver ? driver_.exports() : DriverExports{}, u"KDXJ.dll", u"", service);
        // Sleeps are recorded rather than taken, so retry pauses cost no time and their lengths
        // can be compared; the log is cleared so construction lines never count.
        scanner->SetSleep([this](plat::DWORD ms) { sleeps_.push_back(ms); });
        logger_.clear();
        return scanner;
    }
    // A scanner connected and locked by kPid, its commands and lines forgotten.
    std::unique_ptr<TestScanner> MakeLocked() {
        auto scanner = Make();
        EXPECT_TRUE(scanner->OpenScanner());
        plat::LONG status = 0;
        EXPECT_EQ(scanner->raw_LockScanner(kPid, &status, 0), plat::S_OK);
        // Clearing the call record after setup lets each test count only the driver calls of its
        // own steps.
        driver_.calls.clear();
        logger_.clear();
        return scanner;
    }

    kdx::testing::TempPrefix prefix_;
    kdx::testing::CapturingLogger logger_;
    kdx::testing::FakeDriverExports driver_;
    std::vector<plat::DWORD> sleeps_;
};

// Expected interface lines of one lock call; exitLine false drops the middle line, which is the
// shape of an argument rejection where the status is never written.
std::vector<std::u16string> LockLines(bool exitLine = true) {
    std::vector<std::u16string> lines{u"CZRNHALScannerBase::raw_LockScanner Entered."};
    if (exitLine) lines.push_back(u"LockScanner Exit. lpStatus = [0x00000000]");
    lines.push_back(u"CZRNHALScannerBase::raw_LockScanner Exited.");
    return lines;
}

TEST_F(HalScannerTest, LockAnswersByArgumentsConsoleAndDriver) {
    // One row per path through raw_LockScanner: status false passes a null status pointer, driver
    // false builds the scanner without exports, console writes that session as the active one, and
    // locked says whether kPid must own the object afterwards.
    struct Case {
        const char* what;
        plat::LONG pid;
        bool status;
        bool driver;
        std::optional<plat::DWORD> console;
        std::optional<DriverAnswer> answer;  // no value: no driver call expected
        plat::HRESULT expected;
        bool locked;
        bool exitLine;
    };
    const Case kCases[] = {
        {"pid 0", 0, true, true, {}, {}, plat::E_INVALIDARG, false, false},
        {"null status", kPid, false, true, {}, {}, plat::E_INVALIDARG, false, false},
        {"no driver", kPid, true, false, {}, {}, plat::E_FAIL, false, true},
        {"console attached without code 35", kPid, true, true, 1, {}, ZRNHAL_RESULT_BUSY, false, true},
        {"driver locks", kPid, true, true, {}, DriverAnswer{1, ResultDocument(0)}, plat::S_OK, true, true},
        {"device in use",
         kPid,
         true,
         true,
         {},
         DriverAnswer{0, ResultDocument(32776)},
         ZRNHAL_RESULT_BUSY,
         false,
         true},
        {"other driver error",
         kPid,
         true,
         true,
         {},
         DriverAnswer{0, ResultDocument(0x8001)},
         plat::E_FAIL,
         false,
         true},
        {"unparsable result",
         kPid,
         true,
         true,
         {},
         DriverAnswer{0, u"<Result><ErrorCode>"},
         plat::E_FAIL,
         false,
         true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        kdx::testing::TempPrefix prefix;
        if (c.console) SetConsoleSession(*c.console);
        driver_.calls.clear();
        if (c.answer) driver_.script(ZRNLLD_CMD_LOCK_SCANNER, {*c.answer});
        auto scanner = Make(c.driver);
        // 0x77 marks the status as untouched; every case that reaches the exit line must leave it
        // at 0.
        plat::LONG status = 0x77;
        EXPECT_EQ(scanner->raw_LockScanner(c.pid, c.status ? &status : nullptr, 1500), c.expected);
        EXPECT_EQ(logger_.texts(), LockLines(c.exitLine));
        if (c.answer) {
            ASSERT_EQ(driver_.calls.size(), 1u);
            const kdx::testing::DriverCall& call = driver_.calls[0];
            EXPECT_EQ(call.word, ZRNLLD_CMD_LOCK_SCANNER);
            // The timeout goes to the driver as four little-endian bytes: 1500 is 0x05DC, hence
            // 0xDC, 0x05, 0, 0.
            EXPECT_EQ(call.in, (std::vector<plat::BYTE>{0xDC, 0x05, 0, 0}));
        } else {
            EXPECT_TRUE(driver_.calls.empty());
        }
        EXPECT_EQ(scanner->GetProcessId(), c.locked ? kPid : 0);
        if (c.status && c.exitLine) {
            EXPECT_EQ(status, 0);
        }
        // Locked or not, the next unlock shows it: only a locked object calls the driver.
        driver_.calls.clear();
        // Without a driver the unlock fails with E_FAIL even on an unlocked object; with one it
        // answers S_OK whether or not it called the driver.
        EXPECT_EQ(scanner->raw_UnlockScanner(&status), c.driver ? plat::S_OK : plat::E_FAIL);
        EXPECT_EQ(driver_.words(), c.locked ? std::vector<plat::DWORD>{ZRNLLD_CMD_UNLOCK_SCANNER}
                                            : std::vector<plat::DWORD>{});
    }
}

// A second lock by another process on a locked object only moves ownership to that process; no
// driver command is sent.
TEST_F(HalScannerTest, LockOnALockedObjectTakesTheNewProcessWithoutADriverCall) {
    auto scanner = MakeLocked();
    plat::LONG status = 0;
    EXPECT_EQ(scanner->raw_LockScanner(kPid + 1, &status, 0), plat::S_OK);
    EXPECT_TRUE(driver_.calls.empty());
    EXPECT_EQ(scanner->GetProcessId(), kPid + 1);
}

TEST_F(HalScannerTest, LockTracesItsArgumentsResultAndStatusOnTheDataFeature) {
    // The Data subfeature carries the argument and status trace; with it enabled, one lock writes
    // five lines instead of three.
    logger_.setLevel(std::u16string(kFeature) + u".Data", LOG_INFORMATION);
    driver_.script(ZRNLLD_CMD_LOCK_SCANNER, {{0, ResultDocument(32776)}});
    auto scanner = Make();
    plat::LONG status = 0;
    EXPECT_EQ(scanner->raw_LockScanner(0x2A, &status, 250), ZRNHAL_RESULT_BUSY);
    const auto texts = logger_.texts();
    ASSERT_EQ(texts.size(), 5u);
    // Only the prefix and the tail are compared, because the middle holds the address of the
    // status variable, which changes from run to run.
    EXPECT_EQ(texts[1].rfind(
                  u"CZRNHALScannerBase::raw_LockScanner: LONG lPID = 0x0000002A, LONG* lpStatus = 0x", 0),
              0u);
    EXPECT_TRUE(texts[1].ends_with(u", DWORD dwTimeout = 250"));
    EXPECT_EQ(texts[2], u"LockScanner Exit. lpStatus = [0x00000000]");
    EXPECT_EQ(texts[3], u"CZRNHALScannerBase::raw_LockScanner: *lpStatus = 0x00000000");
    EXPECT_EQ(texts[4], u"CZRNHALScannerBase::raw_LockScanner Exited: (0x000000AA)");
}

// A refused unlock still zeroes the status and returns E_FAIL but leaves ownership in place, so
// the next call repeats the driver request.
TEST_F(HalScannerTest, UnlockKeepsTheLockWhenTheDriverRefuses) {
    driver_.script(ZRNLLD_CMD_UNLOCK_SCANNER, {{0, ResultDocument(0x8002)}});
    auto scanner = MakeLocked();
    plat::LONG status = 0x77;
    EXPECT_EQ(scanner->raw_UnlockScanner(&status), plat::E_FAIL);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(logger_.texts(),
              (std::vector<std::u16string>{u"CZRNHALScannerBase::raw_UnlockScanner Entered.",
                                           u"CZRNHALScannerBase::raw_UnlockScanner Exited."}));
    // Still locked: the next unlock asks the driver again and succeeds.
    EXPECT_EQ(scanner->raw_UnlockScanner(&status), plat::S_OK);
    EXPECT_EQ(driver_.words(),
              (std::vector<plat::DWORD>{ZRNLLD_CMD_UNLOCK_SCANNER, ZRNLLD_CMD_UNLOCK_SCANNER}));
    // A null status pointer is rejected with E_INVALIDARG.
    EXPECT_EQ(scanner->raw_UnlockScanner(nullptr), plat::E_INVALIDARG);
}

TEST_F(HalScannerTest, UnlockEndsTheScanSessionOnlyOfItsOwnProcess) {
    auto scanner = MakeLocked();
    plat::LONG status = 0;
    // A session started by another process must survive this unlock.
    ScanSession::Instance().Start(kPid + 1);
    EXPECT_EQ(scanner->raw_UnlockScanner(&status), plat::S_OK);
    EXPECT_TRUE(ScanSession::Instance().Active());

    EXPECT_EQ(scanner->raw_LockScanner(kPid, &status, 0), plat::S_OK);
    ScanSession::Instance().Start(kPid);
    EXPECT_EQ(scanner->raw_UnlockScanner(&status), plat::S_OK);
    EXPECT_FALSE(ScanSession::Instance().Active());
    // Ending the session clears Active but keeps the owner id.
    EXPECT_EQ(ScanSession::Instance().Owner(), kPid);
}

TEST_F(HalScannerTest, OpenTriesTenTimesAndPausesAfterEachFailure) {
    struct Case {
        const char* what;
        int failures;
        bool opened;
        std::size_t calls;
    };
    const Case kCases[] = {
        {"at once", 0, true, 1}, {"after three failures", 3, true, 4}, {"never", 10, false, 10}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        driver_.calls.clear();
        sleeps_.clear();
        // The never case scripts twice as many failures, so the repeated open after a failed first
        // one also meets ten failures.
        driver_.script(ZRNLLD_CMD_OPEN_SCANNER,
                       std::vector<DriverAnswer>(c.opened ? c.failures : 2 * c.failures,
                                                 DriverAnswer{0, ResultDocument(0x8000)}));
        auto scanner = Make();
        EXPECT_EQ(scanner->OpenScanner(), c.opened);
        ASSERT_EQ(driver_.calls.size(), c.calls);
        for (const kdx::testing::DriverCall& call : driver_.calls) {
            EXPECT_EQ(call.word, ZRNLLD_CMD_OPEN_SCANNER);
            EXPECT_EQ(call.device, nullptr);
            EXPECT_EQ(call.text, kPath);
        }
        // Each failure, the tenth included, is followed by one 500 ms pause, and a success ends
        // the loop without one.
        EXPECT_EQ(sleeps_, std::vector<plat::DWORD>(c.failures, 500));
        EXPECT_EQ(logger_.texts(),
                  (std::vector<std::u16string>{
                      u"OpenScanner enter", u"OpenScanner - !m_bScannerOpened && m_bUnloadLLDOnDeviceRemove",
                      c.opened ? u"OpenScanner - exit 1" : u"OpenScanner - exit 0"}));
        // A scanner that is not the service's own never reports counters.
        EXPECT_TRUE(scanner->counted.empty());
        // Connected already: no second open.
        logger_.clear();
        driver_.calls.clear();
        EXPECT_EQ(scanner->OpenScanner(), c.opened);
        // An opened scanner skips the driver, while a failed one runs the whole ten-try loop
        // again.
        EXPECT_EQ(driver_.calls.size(), c.opened ? 0u : 10u);
    }
}

TEST_F(HalScannerTest, OpenUpdatesCountersOnlyForTheServicesOwnScanner) {
    auto scanner = Make(true, true);
    EXPECT_TRUE(scanner->OpenScanner());
    EXPECT_EQ(scanner->counted, std::vector<void*>{reinterpret_cast<void*>(driver_.kHandle)});
    // Without driver exports the open stops after its first line, before the retry loop and its
    // log line.
    auto without = Make(false, true);
    EXPECT_FALSE(without->OpenScanner());
    EXPECT_EQ(logger_.texts(), std::vector<std::u16string>{u"OpenScanner enter"});
}

TEST_F(HalScannerTest, CloseSendsTheClosingEventBeforeItCloses) {
    auto scanner = Make();
    // A never-opened scanner logs enter 0 and sends nothing to the driver.
    scanner->CloseScanner();
    EXPECT_TRUE(driver_.calls.empty());
    EXPECT_EQ(logger_.texts(), (std::vector<std::u16string>{u"CloseScanner enter 0", u"CloseScanner exit"}));

    ASSERT_TRUE(scanner->OpenScanner());
    driver_.calls.clear();
    logger_.clear();
    driver_.script(ZRNLLD_CMD_CLOSE_SCANNER, {{0, ResultDocument(0x8002)}});
    scanner->CloseScanner();
    ASSERT_EQ(driver_.words(),
              (std::vector<plat::DWORD>{ZRNLLD_CMD_SESSION_STATE_CHANGED, ZRNLLD_CMD_CLOSE_SCANNER}));
    // The session-state command goes first, carrying 0x8024 as four little-endian bytes, and both
    // calls use the device handle returned by the open.
    EXPECT_EQ(driver_.calls[0].in, (std::vector<plat::BYTE>{0x24, 0x80, 0, 0}));
    for (const auto& call : driver_.calls)
        EXPECT_EQ(call.device, reinterpret_cast<void*>(driver_.kHandle));
    EXPECT_EQ(logger_.texts(), (std::vector<std::u16string>{u"CloseScanner enter 1", u"CloseScanner exit"}));
    // Disconnected whatever the driver said.
    driver_.calls.clear();
    scanner->CloseScanner();
    EXPECT_TRUE(driver_.calls.empty());
}

TEST_F(HalScannerTest, DestructionClosesBuffersThenUnlocksThenCloses) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "driver refuses" : "driver agrees");
        auto scanner = MakeLocked();
        // Two named mappings stand for buffers still open when the scanner is destroyed.
        const std::u16string names[] = {u"Local\\RasterA", u"Local\\RasterB"};
        for (const auto& name : names) {
            const plat::HANDLE mapping = plat::CreateFileMappingW(
                plat::INVALID_HANDLE_VALUE, nullptr, plat::PAGE_READWRITE, 0, 4096, name.c_str());
            ASSERT_NE(mapping, nullptr);
            scanner->AddMMFile(name, mapping);
        }
        // In the refused pass both unlock and close fail; the destructor still issues both, in
        // that order, and still ends the scan session.
        if (refused) {
            driver_.script(ZRNLLD_CMD_UNLOCK_SCANNER, {{0, ResultDocument(0x8002)}});
            driver_.script(ZRNLLD_CMD_CLOSE_SCANNER, {{0, ResultDocument(0x8002)}});
        }
        ScanSession::Instance().Start(kPid);
        scanner.reset();
        EXPECT_FALSE(ScanSession::Instance().Active());
        for (const auto& name : names) {
            EXPECT_EQ(plat::OpenFileMappingW(plat::FILE_MAP_READ, 0, name.c_str()), nullptr);
            // Opening by name fails with last error 2, as it does for a name that no longer
            // exists, so destruction closed both mappings.
            EXPECT_EQ(plat::GetLastError(), 2u);
        }
        EXPECT_EQ(driver_.words(),
                  (std::vector<plat::DWORD>{ZRNLLD_CMD_UNLOCK_SCANNER, ZRNLLD_CMD_CLOSE_SCANNER}));
        // The attempt line is logged before each of the two driver calls, and a refusal of either
        // is reported with the same unlock-failure text.
        std::vector<std::u16string> expected{u"CZRNHALScannerBase::~CZRNHALScannerBase Entered.",
                                             u"Closing orphaned MMFile: Local\\RasterA",
                                             u"Closing orphaned MMFile: Local\\RasterB",
                                             std::u16string(u"Attempting to close the scanner: ") + kPath};
        if (refused) expected.push_back(u"Failed to unlock scanner");
        expected.push_back(std::u16string(u"Attempting to close the scanner: ") + kPath);
        if (refused) expected.push_back(u"Failed to unlock scanner");
        expected.push_back(u"CZRNHALScannerBase::~CZRNHALScannerBase Exited.");
        EXPECT_EQ(logger_.texts(), expected);
        driver_.calls.clear();
        logger_.clear();
    }
}

TEST_F(HalScannerTest, ReadsTheModelsHardwarePropertiesOrTheirDefaults) {
    auto scanner = Make();
    // With no HWProps.ini, counter updates stay off and the maximums keep their defaults.
    EXPECT_FALSE(scanner->UpdateCountersInRegistry());
    EXPECT_EQ(LcdState::Instance().CounterMaximums(), LcdCounterMaximums{});

    std::u16string folder;
    ASSERT_TRUE(ProgramFilesX86MakerPath(u"KDX", folder));
    ASSERT_TRUE(CreateDirectoryChain(folder, false));
    const std::u16string file = folder + u"HWProps.ini";
    // A value of 7 is enough to turn the registry update on.
    ASSERT_TRUE(plat::WritePrivateProfileStringW(u"HAL", u"UpdateCountersInRegistry", u"7", file.c_str()));
    ASSERT_TRUE(plat::WritePrivateProfileStringW(u"Counters", u"MaxPadCount", u"500", file.c_str()));
    ASSERT_TRUE(plat::WritePrivateProfileStringW(u"Counters", u"MaxCleanCount", u"20", file.c_str()));
    scanner = Make();
    EXPECT_TRUE(scanner->UpdateCountersInRegistry());
    // MaxCleanCount fills the third field, and the middle one, absent from the file, reads as
    // 100000.
    EXPECT_EQ(LcdState::Instance().CounterMaximums(), (LcdCounterMaximums{500, 100000, 20}));
    // LcdState is a process-wide singleton, so the maximums are reset for later tests.
    LcdState::Instance().SetCounterMaximums({});
}

TEST_F(HalScannerTest, FirmwareUpdateIsNeededOnlyForAnOlderUpdatableDevice) {
    struct Case {
        const char* what;
        const char16_t* can;
        const char16_t* current;
        const char16_t* latest;
        bool expected;
    };
    // Versions compare as text after the first 'a' becomes '.' and a 'T' becomes '0'. So 1a2T
    // reads as 1.20, which is lower than 1.21. In 1a2a only the first 'a' changes, and the
    // remaining 'a' sorts after '/', so 1.2a is not lower than 1.2/.
    const Case kCases[] = {
        {"older", u"1", u"1.20", u"1.21", true},
        {"same", u"1", u"1.21", u"1.21", false},
        {"newer", u"1", u"1.22", u"1.21", false},
        {"a and T read as . and 0", u"1", u"1a2T", u"1.21", true},
        {"only the first a", u"1", u"1a2a", u"1.2/", false},
        {"shorter prefix is lower", u"1", u"1.2", u"1.20", true},
        {"not updatable", u"0", u"1.20", u"1.21", false},
        {"no current version", u"1", u"", u"1.21", false},
        {"no default version", u"1", u"1.20", u"", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::u16string doc = std::u16string(u"<Scanner><Device><HardwareSettings><CanUpdateFirmware>") +
                                   c.can + u"</CanUpdateFirmware><FirmwareVersion>" + c.current +
                                   u"</FirmwareVersion><DefaultFirmwareVersion>" + c.latest +
                                   u"</DefaultFirmwareVersion></HardwareSettings></Device></Scanner>";
        driver_.calls.clear();
        driver_.script(ZRNLLD_CMD_GET_SUPPORTED, {{1, ResultDocument(0), doc}});
        // The base class opens a connection of its own and asks for the supported document.
        // Whatever the answer, it then closes on the handle that the open returned.
        CZRNHALScannerBase base(nullptr, kPath, driver_.exports(), u"KDXJ.dll", u"", false);
        EXPECT_EQ(base.NeedsFirmwareUpdate(), c.expected);
        EXPECT_EQ(driver_.words(),
                  (std::vector<plat::DWORD>{ZRNLLD_CMD_OPEN_SCANNER, ZRNLLD_CMD_GET_SUPPORTED,
                                            ZRNLLD_CMD_CLOSE_SCANNER}));
        EXPECT_EQ(driver_.calls[2].device, reinterpret_cast<void*>(driver_.kHandle));
    }
    // The scanner the service instantiates never asks.
    driver_.calls.clear();
    EXPECT_FALSE(Make()->NeedsFirmwareUpdate());
    EXPECT_TRUE(driver_.calls.empty());
}

TEST_F(HalScannerTest, NeutralSlotsAndGetters) {
    auto scanner = Make();
    // Defaults before any setting: a session id with all bits set, no parent, no calibration,
    // polling on and no disabled buttons.
    EXPECT_EQ(scanner->GetSessionId(), 0xFFFFFFFFu);
    EXPECT_EQ(scanner->GetParent(), nullptr);
    EXPECT_FALSE(scanner->NeedsCalibration());
    EXPECT_TRUE(scanner->ButtonPolling());
    scanner->SetButtonPolling(0);
    EXPECT_FALSE(scanner->ButtonPolling());
    // A session-state change is accepted with S_OK on an unopened scanner.
    EXPECT_EQ(scanner->SessionStateChanged(0x8013), plat::S_OK);
    EXPECT_EQ(scanner->GetDisableButtons(u"KDX"), 0u);
    EXPECT_FALSE(scanner->UpdateCountersInRegistry());
}

}  // namespace
