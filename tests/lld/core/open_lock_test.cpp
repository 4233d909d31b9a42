// Opening, locking and closing a driver object on the simulated scanner, in one process and across
// processes.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>
#include "lld/contract/command_words.h"
#include "lld/contract/driver_library.h"
#include "lld/contract/result_codes.h"
#include "lld/core/scanner_lld.h"
#include "platform/base/process_ids.h"
#include "platform/base/utf.h"
#include "platform/devices/device_interface_path.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/message_queue.h"
#include "platform/kernel/wait.h"
#include "platform/registry/registry.h"
#include "sim/in_process_scanner.h"
#include "sim/kdx_command_set.h"
#include "support/device_path_names.h"
#include "tests/testing/capture_logger.h"
#include "tests/testing/child_process.h"
#include "tests/testing/sim_daemon.h"
#include "tests/testing/temp_prefix.h"
#include "tests/testing/tool_run.h"
#include "tools/kdx-install/install_command.h"

namespace {

using kdx::testing::TempPrefix;

// KDXJ_PATH comes from the build. Install copies from this file's directory, and the export test
// loads this file.
const std::filesystem::path kDriver = KDXJ_PATH;

// Registers the simulated device's instance with kdx-install. Its ASSERTs return from this helper
// only, not from the calling constructor.
void Install(const std::u16string& path) {
    const auto id = plat::parseDeviceInterfacePath(path);
    ASSERT_TRUE(id);
    const kdx::testing::ToolRun install = kdx::testing::runTool(
        runKdxInstall, {"--instance", plat::toUtf8(id->instance), "--from", kDriver.parent_path().string()});
    ASSERT_EQ(install.code, 0) << install.err;
}

DWORD Lock(CScannerLLD& lld, DWORD timeout) {
    return lld.LockScanner(&timeout, sizeof timeout);
}

// The control code's return value is ignored; a missing answer reads as "(none)", so a failed
// comparison shows a readable value.
std::u16string FirmwareVersion(CScannerLLD& lld) {
    plat::Bstr text;
    lld.DoControlCode(ZRNLLD_CMD_GET_FIRMWARE_VERSION, nullptr, text.out(), nullptr, 0, nullptr, nullptr);
    return text.get() ? std::u16string(text.get()) : u"(none)";
}

// Creates or opens HKLM\key in the given registry view (32- or 64-bit) and writes one DWORD.
void SetMachineDword(const char16_t* key, const char16_t* name, DWORD value, plat::REGSAM view) {
    plat::HKEY opened = nullptr;
    ASSERT_EQ(plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, plat::KEY_WRITE | view,
                                    nullptr, &opened, nullptr),
              0);
    plat::RegSetValueExW(opened, name, 0, plat::REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                         sizeof value);
    plat::RegCloseKey(opened);
}

// Removes `key`\`sub` with everything below it; a missing one is no failure.
void DeleteMachineKey(const char16_t* key, const char16_t* sub, plat::REGSAM view) {
    plat::HKEY opened = nullptr;
    if (plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, key, 0, plat::KEY_ALL_ACCESS | view, &opened) != 0)
        return;
    const plat::LSTATUS deleted = plat::RegDeleteTreeW(opened, sub);
    plat::RegCloseKey(opened);
    // ERROR_FILE_NOT_FOUND means sub was already gone.
    ASSERT_TRUE(deleted == 0 || deleted == static_cast<plat::LSTATUS>(plat::ERROR_FILE_NOT_FOUND)) << deleted;
}

// Each test gets a fresh temporary prefix, a simulated scanner answering with the KDX command set,
// and the driver installed for that scanner. Members are built in declaration order, so the prefix
// and the logger exist before the simulator.
class OpenLockTest : public testing::Test {
  protected:
    OpenLockTest() : answers_(std::make_shared<sim::KdxCommandSet>()), sim_(sim::Identity{}, answers_) {
        Install(sim_.path());
        // Only errors and warnings of the driver's logger are captured; TheStateMachine looks for
        // two such texts.
        logger_.setLevel(u"ZRN KDX LLD", LOG_ERROR | LOG_WARNING);
    }
    // How many commands of this operation code the scanner saw since the last clear.
    long Count(BYTE operation) {
        const std::vector<BYTE> all = Operations();
        return std::count(all.begin(), all.end(), operation);
    }
    // A command is a control transfer with request 4 that carries data, and its first data byte is
    // the operation code; the codes keep the order the scanner saw them in.
    std::vector<BYTE> Operations() {
        std::vector<BYTE> out;
        for (const sim::TransferRecord& r : sim_.scanner().transfers())
            if (r.op == sim::Operation::Control && r.setup.request == 4 && !r.data.empty())
                out.push_back(r.data[0]);
        return out;
    }

    TempPrefix prefix_;
    kdx::testing::CapturingLogger logger_;
    std::shared_ptr<sim::KdxCommandSet> answers_;
    sim::InProcessScanner sim_;
};

// Walks one object through closed, open and locked, checking which calls each state refuses and
// what GetStatus reports.
TEST_F(OpenLockTest, TheStateMachine) {
    CScannerLLD lld(sim_.path());
    EXPECT_EQ(Lock(lld, 0), ZRNLLD_ERR_WRONG_SEQUENCE);  // not open
    EXPECT_EQ(lld.CloseScanner(), ZRNLLD_ERR_WRONG_SEQUENCE);
    EXPECT_EQ(lld.GetStatus(), ZRNLLD_STATUS_CLOSED);

    ASSERT_EQ(lld.OpenScanner(), 0u);
    EXPECT_EQ(lld.GetState(), ZRNLLD_STATUS_OPEN);
    // A second open of the same object is out of sequence.
    EXPECT_EQ(lld.OpenScanner(), ZRNLLD_ERR_WRONG_SEQUENCE);
    EXPECT_EQ(FirmwareVersion(lld), u"1.07");

    DWORD timeout = 0;
    // The time-out argument must be a DWORD's size; 2 bytes are refused.
    EXPECT_EQ(lld.LockScanner(&timeout, 2), ZRNLLD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(Lock(lld, 0), 0u);
    EXPECT_EQ(lld.GetState(), ZRNLLD_STATUS_LOCKED);
    EXPECT_EQ(Lock(lld, 0), 0u);  // a repeated lock is no error

    // The state with the unit-ready test: no paper is still locked, any other failure answers open.
    EXPECT_EQ(lld.GetStatus(), ZRNLLD_STATUS_LOCKED);
    // The first condition is the no-paper case named above; the second stands for any other
    // failure.
    answers_->setCurrentCondition(sim::Sense{.key = 3, .asc = 0x80, .ascq = 0x03});
    EXPECT_EQ(lld.GetStatus(), ZRNLLD_STATUS_LOCKED);
    answers_->setCurrentCondition(sim::Sense{.key = 4, .asc = 0x44, .ascq = 0x00});
    EXPECT_EQ(lld.GetStatus(), ZRNLLD_STATUS_OPEN);
    // GetStatus reports the unit, while GetState reports the object's own state, which the failed
    // query leaves locked.
    EXPECT_EQ(lld.GetState(), ZRNLLD_STATUS_LOCKED);  // asking does not change the state
    // Clearing the condition lets later unit queries succeed.
    answers_->setCurrentCondition(std::nullopt);

    // Nothing is scanning: cancel has no work and sends nothing.
    sim_.scanner().clearTransfers();
    EXPECT_EQ(lld.CancelOperation(), 0u);
    EXPECT_TRUE(Operations().empty());
    EXPECT_EQ(lld.ResetHardware(), ZRNLLD_ERR_NOT_IMPLEMENTED);  // no RESET UNIT in this family

    EXPECT_EQ(lld.UnlockScanner(), 0u);
    EXPECT_EQ(lld.GetState(), ZRNLLD_STATUS_OPEN);
    // Reset needs the lock; in the open state it is out of sequence and logged, as the text
    // checked below shows.
    EXPECT_EQ(lld.ResetHardware(), ZRNLLD_ERR_WRONG_SEQUENCE);
    EXPECT_EQ(lld.UnlockScanner(), 0u);  // logged, not an error
    EXPECT_EQ(lld.CloseScanner(), 0u);
    EXPECT_EQ(lld.GetState(), ZRNLLD_STATUS_CLOSED);
    // Both refusals must reach the captured log with exactly these texts.
    const auto texts = logger_.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"UnlockScanner failed because is not locked"),
              texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"ResetHardware failed because m_ulStatus is 1"),
              texts.end());
}

// A lock that waits for another holder gives up when its thread is told to end, however long its time-out:
// the holder's release that runs inside the wait comes too late, and the quit still reaches the thread's
// loop.
TEST_F(OpenLockTest, ALockThatWaitsGivesUpWhenItsThreadIsToldToEnd) {
    // Two objects in one process: holder takes the lock, so the waiter's lock has to wait for it.
    CScannerLLD holder(sim_.path());
    CScannerLLD waiter(sim_.path());
    ASSERT_EQ(holder.OpenScanner(), 0u);
    ASSERT_EQ(waiter.OpenScanner(), 0u);
    ASSERT_EQ(Lock(holder, 0), 0u);

    plat::detail::ensureMessageQueue();
    // Order matters here. The quit is queued ahead of the unlock, so the 60-second lock answers
    // IN_USE instead of taking the device.
    plat::PostQuitMessage(4);
    plat::postThreadCall(plat::GetCurrentThreadId(), [&] { holder.UnlockScanner(); });
    EXPECT_EQ(Lock(waiter, 60000), ZRNLLD_ERR_IN_USE);
    EXPECT_EQ(waiter.GetState(), ZRNLLD_STATUS_OPEN);
    plat::MSG message{};
    // The wait must leave the quit in the queue with its code 4, for the thread's own loop to end
    // on.
    ASSERT_TRUE(plat::PeekMessageW(&message, nullptr, 0, 0, plat::PM_REMOVE));
    EXPECT_EQ(message.message, plat::WM_QUIT);
    EXPECT_EQ(message.wParam, 4u);
    // Nothing stays held: the next lock gets the scanner.
    EXPECT_EQ(Lock(waiter, 5000), 0u);
}

// Clearing before each open keeps earlier traffic out of that open's count.
TEST_F(OpenLockTest, TheFirstOpenReadsTheDeviceDataAndTheLcdStrings) {
    CScannerLLD first(sim_.path());
    sim_.scanner().clearTransfers();
    ASSERT_EQ(first.OpenScanner(), 0u);
    EXPECT_EQ(Count(0xE2), 4);  // attach and device data, each asking the length first
    EXPECT_EQ(Count(0xA8), 4);  // LCD header, LCD strings, NVRAM length and NVRAM

    // A second object of the process: the strings are cached already.
    CScannerLLD second(sim_.path());
    sim_.scanner().clearTransfers();
    ASSERT_EQ(second.OpenScanner(), 0u);
    EXPECT_EQ(Count(0xA8), 2);  // NVRAM only
    EXPECT_EQ(second.CloseScanner(), 0u);
    EXPECT_EQ(first.CloseScanner(), 0u);

    // The last close freed them: the next open reads them again.
    CScannerLLD third(sim_.path());
    sim_.scanner().clearTransfers();
    ASSERT_EQ(third.OpenScanner(), 0u);
    EXPECT_EQ(Count(0xA8), 4);
}

// A failed open must leave the object closed and release the device so another object can open.
TEST_F(OpenLockTest, AFailedDeviceDataReadFailsTheOpenAndLeavesNothingHeld) {
    // These five bytes replace the model's inquiry reply, which makes reading the device data
    // fail.
    answers_->update([](sim::Model& m) { m.inquiryReply = std::vector<std::uint8_t>{0x1F, 0, 0, 0, 0}; });
    CScannerLLD lld(sim_.path());
    EXPECT_EQ(lld.OpenScanner(), ZRNLLD_ERR_CANNOT_CONNECT);
    EXPECT_EQ(lld.GetState(), ZRNLLD_STATUS_CLOSED);
    // The semaphore is free again: another object opens at once.
    answers_->update([](sim::Model& m) { m.inquiryReply.reset(); });
    CScannerLLD other(sim_.path());
    EXPECT_EQ(other.OpenScanner(), 0u);
}

// One power-time case. sleep and off are the minutes in the model's NVRAM before the open, and
// wantSleep and wantOff what it must hold afterwards. disablePowerOff and sleepOverride choose the
// registry values written first.
struct Clamp {
    const char* name;
    WORD sleep, off;
    bool disablePowerOff;
    bool sleepOverride;  // SleepTime Min 5, Max 60
    WORD wantSleep, wantOff;
};

// Traced from the cases: without the override, sleep is capped at 240 (500 to 240); with it, sleep
// is held within 5..60 (1 to 5, 90 to 60). Off below sleep rises to it (10 to 30), 0 stays 0, 9000
// is cut to 4320, and DisablePowerOff turns it into 0.
TEST_F(OpenLockTest, TheOpenBringsThePowerTimesIntoTheLimits) {
    const Clamp cases[] = {
        {"within", 15, 240, false, false, 15, 240},
        {"sleep above the maximum", 500, 600, false, false, 240, 600},
        {"sleep below the override's minimum", 1, 60, false, true, 5, 60},
        {"sleep above the override's maximum", 90, 120, false, true, 60, 120},
        {"off raised to the sleep time", 30, 10, false, false, 30, 30},
        {"off 0 stays 0", 30, 0, false, false, 30, 0},
        {"off above the maximum", 15, 9000, false, false, 15, 4320},
        {"power-off disabled", 15, 240, true, false, 15, 0},
    };
    // The fixture's installation serves every case: each sets or removes the values the cases differ in.
    for (const Clamp& c : cases) {
        SCOPED_TRACE(c.name);
        // The power-off switch is written in the 64-bit registry view, the sleep override in the
        // 32-bit view.
        SetMachineDword(u"software\\brantomel", u"DisablePowerOff", c.disablePowerOff ? 1 : 0,
                        plat::KEY_WOW64_64KEY);
        // Removed every round so one case's override cannot reach the next.
        DeleteMachineKey(u"Software\\Brantomel\\KDX", u"SleepTime", plat::KEY_WOW64_32KEY);
        if (c.sleepOverride) {
            SetMachineDword(u"Software\\Brantomel\\KDX\\SleepTime", u"Min", 5, plat::KEY_WOW64_32KEY);
            SetMachineDword(u"Software\\Brantomel\\KDX\\SleepTime", u"Max", 60, plat::KEY_WOW64_32KEY);
        }
        answers_->update([&](sim::Model& m) {
            m.nvram.powerSavingMinutes = c.sleep;
            m.nvram.powerOffMinutes = c.off;
        });
        // The NVRAM set above is in place before this open, and the expectations read the model
        // after it.
        CScannerLLD lld(sim_.path());
        ASSERT_EQ(lld.OpenScanner(), 0u);
        EXPECT_EQ(answers_->model().nvram.powerSavingMinutes, c.wantSleep);
        EXPECT_EQ(answers_->model().nvram.powerOffMinutes, c.wantOff);
    }
}

// The check fails the send that carries the sleep time. The open still succeeds, and 500, above
// the 240 limit, stays in the model.
TEST_F(OpenLockTest, AFailedPowerTimeSendDoesNotFailTheOpen) {
    answers_->update([](sim::Model& m) { m.nvram.powerSavingMinutes = 500; });
    answers_->checkOn({.operation = 0xAA, .dataType = 0x105, .sense = {.key = 5, .asc = 0x26, .ascq = 0}});
    CScannerLLD lld(sim_.path());
    EXPECT_EQ(lld.OpenScanner(), 0u);
    EXPECT_EQ(answers_->model().nvram.powerSavingMinutes, 500);
}

// Session-change events close the device connection without touching the object's lock; the next
// command that needs the device opens it again.
TEST_F(OpenLockTest, AnArrivalClosesTheDeviceAndTheNextDeviceWordReopensIt) {
    CScannerLLD lld(sim_.path());
    ASSERT_EQ(lld.OpenScanner(), 0u);
    ASSERT_EQ(Lock(lld, 0), 0u);
    DWORD event = 0x8000;
    // The event must come in 4 bytes; 2 are refused.
    EXPECT_EQ(
        lld.DoControlCode(ZRNLLD_CMD_SESSION_STATE_CHANGED, nullptr, nullptr, &event, 2, nullptr, nullptr),
        ZRNLLD_ERR_INVALID_PARAMETER);
    sim_.scanner().clearTransfers();
    EXPECT_EQ(
        lld.DoControlCode(ZRNLLD_CMD_SESSION_STATE_CHANGED, nullptr, nullptr, &event, 4, nullptr, nullptr),
        0u);
    event = 0x8007;  // any other event is ignored
    EXPECT_EQ(
        lld.DoControlCode(ZRNLLD_CMD_SESSION_STATE_CHANGED, nullptr, nullptr, &event, 4, nullptr, nullptr),
        0u);
    // Closing on an event and ignoring one both happen without any device traffic.
    EXPECT_TRUE(sim_.scanner().transfers().empty());
    // GET_STATUS reopens (with a drain) and then asks the unit.
    DWORD state = 0;
    std::size_t size = sizeof state;
    EXPECT_EQ(lld.DoControlCode(ZRNLLD_CMD_GET_STATUS, nullptr, nullptr, nullptr, 0, &state, &size), 0u);
    // The reopened device still reports the object's lock.
    EXPECT_EQ(state, ZRNLLD_STATUS_LOCKED);
    const auto transfers = sim_.scanner().transfers();
    ASSERT_FALSE(transfers.empty());
    EXPECT_EQ(transfers.front().op, sim::Operation::Open);
    // A removal closes it too; the lock stays the client's.
    event = 0x8004;
    EXPECT_EQ(
        lld.DoControlCode(ZRNLLD_CMD_SESSION_STATE_CHANGED, nullptr, nullptr, &event, 4, nullptr, nullptr),
        0u);
    EXPECT_EQ(lld.GetState(), ZRNLLD_STATUS_LOCKED);
}

// SET_CURRENT needs an open object; once open, a sleep time in the document is sent to the device.
TEST_F(OpenLockTest, SetCurrentWithAChangedSleepTimeReachesTheDevice) {
    CScannerLLD lld(sim_.path());
    EXPECT_EQ(lld.DoControlCode(ZRNLLD_CMD_SET_CURRENT, u"<Scanner/>", nullptr, nullptr, 0, nullptr, nullptr),
              ZRNLLD_ERR_WRONG_SEQUENCE);  // not open
    ASSERT_EQ(lld.OpenScanner(), 0u);
    const std::u16string doc =
        u"<Scanner><HardwareSettings><SleepTimeout><Range><Value>45</Value></Range></SleepTimeout>"
        u"</HardwareSettings></Scanner>";
    EXPECT_EQ(lld.DoControlCode(ZRNLLD_CMD_SET_CURRENT, doc.c_str(), nullptr, nullptr, 0, nullptr, nullptr),
              0u);
    EXPECT_EQ(answers_->model().nvram.powerSavingMinutes, 45);
    EXPECT_EQ(lld.GetState(), ZRNLLD_STATUS_OPEN);  // locked for the send only

    // The device refuses the next change: the answer is its failure, the device keeps its time.
    answers_->checkOn({.operation = 0xAA, .dataType = 0x105, .sense = {.key = 5, .asc = 0x26, .ascq = 0}});
    const std::u16string again =
        u"<Scanner><HardwareSettings><SleepTimeout><Range><Value>60</Value></Range></SleepTimeout>"
        u"</HardwareSettings></Scanner>";
    // Any nonzero answer passes; the model keeps 45, and the object's current settings must not
    // take the refused 60.
    EXPECT_NE(lld.DoControlCode(ZRNLLD_CMD_SET_CURRENT, again.c_str(), nullptr, nullptr, 0, nullptr, nullptr),
              0u);
    EXPECT_EQ(answers_->model().nvram.powerSavingMinutes, 45);
    plat::Bstr current;
    EXPECT_EQ(lld.DoControlCode(ZRNLLD_CMD_GET_CURRENT, nullptr, current.out(), nullptr, 0, nullptr, nullptr),
              0u);
    EXPECT_EQ(std::u16string(current.get()).find(u"<Value>60</Value>"), std::u16string::npos);
}

// Loads the built driver and calls its Control export directly. Without the named device-present
// event for this path, an open fails and returns no handle.
TEST_F(OpenLockTest, TheExportsRefuseAnOpenWhileTheDevicePresentEventIsMissing) {
    const DriverLibrary driver(plat::toUtf16(kDriver.native()));
    ASSERT_TRUE(driver.Loaded()) << driver.ErrorText();
    LLDControlFunction* const control = driver.Control();

    void* handle = nullptr;
    std::size_t size = sizeof handle;
    plat::Bstr result;
    EXPECT_FALSE(control(nullptr, ZRNLLD_CMD_OPEN_SCANNER, sim_.path().c_str(), nullptr, nullptr, 0, &handle,
                         &size, result.out()));
    EXPECT_EQ(handle, nullptr);

    // The event is manual-reset and created signalled; the handle keeps it open through both calls
    // below.
    const plat::UniqueHandle present(
        plat::CreateEventW(nullptr, TRUE, TRUE, devicePresentEventName(sim_.path())->c_str()));
    size = sizeof handle;
    EXPECT_TRUE(control(nullptr, ZRNLLD_CMD_OPEN_SCANNER, sim_.path().c_str(), nullptr, nullptr, 0, &handle,
                        &size, result.out()));
    ASSERT_NE(handle, nullptr);
    // The handle from the open is the first argument of every later call.
    EXPECT_TRUE(control(handle, ZRNLLD_CMD_CLOSE_SCANNER, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                        result.out()));
}

}  // namespace

namespace {

// What each operation answers in each state it can be asked in: 0x8007 where the state machine refuses.
struct StateCase {
    // operation selects the call in the dispatch below; closed, open and locked are the codes
    // expected in each state.
    const char* operation;
    DWORD closed, open, locked;
};

TEST_F(OpenLockTest, TheStateMachineRefusesOutOfOrderCallsWith8007) {
    constexpr DWORD k8007 = ZRNLLD_ERR_WRONG_SEQUENCE;
    const StateCase cases[] = {
        {"OpenScanner", 0, k8007, k8007},
        {"LockScanner", k8007, 0, 0},
        {"SetScannerCurrentString", k8007, 0, 0},
        {"ResetCurrentSettings", k8007, 0, 0},
        {"ResetHardware", k8007, k8007, ZRNLLD_ERR_NOT_IMPLEMENTED},
        {"Read", k8007, k8007, 0},
        {"CloseScanner", k8007, 0, 0},
    };
    const std::u16string settings =
        u"<Scanner><HardwareSettings><SleepTimeout><Range><Value>15</Value></Range></SleepTimeout>"
        u"</HardwareSettings></Scanner>";
    // Each pair of operation and state gets a fresh object, so one call's effect cannot carry over
    // to the next.
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.operation);
        for (const DWORD state : {ZRNLLD_STATUS_CLOSED, ZRNLLD_STATUS_OPEN, ZRNLLD_STATUS_LOCKED}) {
            CScannerLLD lld(sim_.path());
            // The open and locked states both start with an open; locked then adds a lock.
            if (state >= ZRNLLD_STATUS_OPEN) {
                ASSERT_EQ(lld.OpenScanner(), 0u);
            }
            if (state == ZRNLLD_STATUS_LOCKED) {
                ASSERT_EQ(Lock(lld, 0), 0u);
            }
            const std::string name = c.operation;
            DWORD code = 0;
            if (name == "OpenScanner") {
                code = lld.OpenScanner();
            } else if (name == "LockScanner") {
                code = Lock(lld, 0);
            } else if (name == "SetScannerCurrentString") {
                code = lld.SetScannerCurrentString(settings.c_str());
            } else if (name == "ResetCurrentSettings") {
                plat::Bstr out;
                code = lld.ResetCurrentSettings(out.out());
            } else if (name == "ResetHardware") {
                code = lld.ResetHardware();
            } else if (name == "Read") {
                // A locked object with paper reads; an empty read answers with the feeder's state.
                answers_->update([](sim::Model& m) { m.adfStatus = 0; });
                std::vector<BYTE> buffer(1 << 20);  // room for a line: a smaller one is refused first
                std::size_t size = buffer.size();
                BSTR meta = nullptr;
                DWORD boundary = 0;
                code = lld.Read(buffer.data(), &size, &meta, &boundary);
                if (meta) plat::SysFreeString(meta);
                // Restores the feeder status for the cases that follow.
                answers_->update([](sim::Model& m) { m.adfStatus = 1; });
                if (state == ZRNLLD_STATUS_LOCKED) code = code == 7 ? 0 : code;  // feeder empty: not refused
            } else {
                code = lld.CloseScanner();
            }
            // Picks the expected code for the state under test.
            const DWORD expected = state == ZRNLLD_STATUS_CLOSED ? c.closed
                                   : state == ZRNLLD_STATUS_OPEN ? c.open
                                                                 : c.locked;
            EXPECT_EQ(code, expected) << "in state " << state;
        }
    }
}

}  // namespace
