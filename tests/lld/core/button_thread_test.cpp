/*
 * Drives ButtonThreadControl against an in-process simulated scanner: it starts the button thread
 * with a token event, feeds it interrupt packets, stops it and injects device faults. The thread
 * keeps one interrupt request standing, and deliver waits until it asks again, so the table is
 * updated before the test reads it. The token is an auto-reset event that a start takes and the
 * thread sets again when it ends; that is how the tests see that the device's buttons are free.
 * Failures reach the test through the Start result, ThreadError and the capturing logger.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <vector>
#include "lld/contract/result_codes.h"
#include "lld/core/button_table.h"
#include "lld/core/button_thread_control.h"
#include "lld/core/buttons_thread.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/wait.h"
#include "sim/button_report.h"
#include "sim/in_process_scanner.h"
#include "tests/testing/capture_logger.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::CapturingLogger;
using kdx::testing::TempPrefix;
using sim::Fault;
using sim::FaultRule;
using sim::Operation;
using sim::Phase;
using sim::Press;
using sim::ScanButton;
using Start = ButtonThreadControl::Start;

constexpr const char16_t* kFeature = u"ZRN KDX LLD";

// The event is unnamed, auto-reset (manual reset FALSE) and created signalled (initial state
// TRUE), so the token starts free.
plat::UniqueHandle MakeToken() {
    return plat::UniqueHandle(plat::CreateEventW(nullptr, FALSE, TRUE, nullptr));
}

bool Signalled(HANDLE handle) {
    // A zero-timeout wait; on an auto-reset event a true answer also resets the event, so each
    // check takes the token it sees.
    return plat::WaitForSingleObject(handle, 0) == plat::WAIT_OBJECT_0;
}

// A table's contents from {button, entry} pairs.
ButtonTable::Contents Contents(std::map<std::size_t, BYTE> entries, BYTE function) {
    ButtonTable::Contents contents;
    for (const auto& [button, entry] : entries)
        contents.entries[button] = entry;
    contents.function = function;
    return contents;
}

std::size_t Count(const sim::SimScanner& scanner, Operation op) {
    // Counts over a snapshot of every transfer the simulated scanner recorded, whatever its
    // status.
    const auto all = scanner.transfers();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [op](auto& r) { return r.op == op; }));
}

class ButtonThreadTest : public testing::Test {
  protected:
    // Logging for kFeature is set to level 7 before any thread starts; the stop test expects the
    // thread's Entered and Exited lines in the capture.
    ButtonThreadTest() { logger_.setLevel(kFeature, 7); }

    sim::SimScanner& scanner() { return sim_.scanner(); }

    // The default wait is one second; the pacing test shortens it to 300 ms, which then appears in
    // the logged error.
    Start startThread(DWORD waitMs = 1000) {
        return control_.StartThread(logging_, sim_.path(), token_.get(), waitMs);
    }

    // Hands the standing request a packet and waits until the thread, done with it, asks again.
    void deliver(std::vector<BYTE> packet) {
        scanner().pushInterrupt(std::move(packet));
        // Waiting for the next standing request, rather than only for this packet's pickup, means
        // the thread has finished recording before the test reads the table.
        ASSERT_TRUE(scanner().waitUntilWaiting(1));
    }

    std::vector<std::u16string> errorLines() const {
        std::vector<std::u16string> out;
        for (const auto& line : logger_.lines())
            if (line.level == LOG_ERROR) out.push_back(line.text);
        return out;
    }

    TempPrefix prefix_;
    CapturingLogger logger_;
    sim::InProcessScanner sim_;
    LoggingMixin logging_{kFeature};
    plat::UniqueHandle token_ = MakeToken();
    std::shared_ptr<ButtonTable> table_ = std::make_shared<ButtonTable>();
    // control_ is built from table_, so table_ must be declared before it.
    ButtonThreadControl control_{table_};
};

// Each report replaces the table; a report that brings no bytes leaves it as it was.
TEST_F(ButtonThreadTest, ReportsReplaceTheTable) {
    struct Case {
        const char* name;
        std::vector<BYTE> packet;
        ButtonTable::Contents expected;
    };
    // Before each case this seed fills the table with a long press at entry 5 and function 9, so a
    // case that changes nothing reads back the seed's contents.
    const std::vector<BYTE> seed = {0xC1, 5, 0, 0, 0, 0, 9};
    const Case cases[] = {
        {"83 01 02 03, then zeros",
         {0x83, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         Contents({{1, 1}, {2, 1}, {3, 1}}, 0)},
        {"C1 02: a long press", {0xC1, 2}, Contents({{2, 2}}, 0)},
        {"81 14: button 20 is ignored, the table cleared", {0x81, 0x14}, Contents({}, 0)},
        {"01 05 00 00 00 00 07: no buttons, function 7", {0x01, 5, 0, 0, 0, 0, 7}, Contents({}, 7)},
        {"82 03: the number that did not arrive reads 0", {0x82, 3}, Contents({{0, 1}, {3, 1}}, 0)},
        {"a 0-byte completion", {}, Contents({{5, 2}}, 9)},
        {"the simulator's long simplex press", sim::buttonReport(Press::Long, ScanButton::Simplex, 3),
         Contents({{2, 2}}, 3)},
        {"the simulator's short duplex press", sim::buttonReport(Press::Short, ScanButton::Duplex, 8),
         Contents({{3, 1}}, 8)},
    };
    ASSERT_EQ(startThread(), Start::Started);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        deliver(seed);
        // The table is read once after both reports, so each case sees its packet applied over the
        // seed.
        deliver(c.packet);
        EXPECT_EQ(table_->TakeAll(), c.expected);
    }
    EXPECT_EQ(control_.ThreadError(), 0u);
}

TEST_F(ButtonThreadTest, StopCancelsThePendingRequestAndGivesTheTokenBack) {
    ASSERT_EQ(startThread(), Start::Started);
    EXPECT_TRUE(control_.Running());
    EXPECT_FALSE(Signalled(token_.get()));
    ASSERT_TRUE(scanner().waitUntilWaiting(1));

    // Stopping cancels the standing interrupt request, which the scanner records as its last
    // transfer with Cancelled status, and gives the token back.
    EXPECT_EQ(control_.StopThread(logging_, 1000), 0u);
    EXPECT_FALSE(control_.Running());
    EXPECT_TRUE(Signalled(token_.get()));
    const auto transfers = scanner().transfers();
    ASSERT_FALSE(transfers.empty());
    EXPECT_EQ(transfers.back().op, Operation::InterruptIn);
    EXPECT_EQ(transfers.back().status, plat::UsbStatus::Cancelled);
    EXPECT_EQ(logger_.texts(),
              (std::vector<std::u16string>{u"ButtonsThread Entered.", u"ButtonsThread Exited."}));
    for (const auto& line : logger_.lines())
        EXPECT_EQ(line.feature, kFeature);
    // Stopping again has nothing to do.
    EXPECT_EQ(control_.StopThread(logging_, 1000), 0u);
}

// The thread owns its token handle and logging object: the starter's may go away while it runs.
TEST_F(ButtonThreadTest, TheThreadKeepsWhatItUsesAfterItsStarterIsGone) {
    // Both events are created with one name, so they are two handles on one auto-reset event;
    // watcher sees what the thread does with the token the starter passed.
    const char16_t* name = u"Global\\ButtonThreadTestToken";
    plat::UniqueHandle watcher(plat::CreateEventW(nullptr, FALSE, TRUE, name));
    plat::UniqueHandle starters(plat::CreateEventW(nullptr, FALSE, TRUE, name));
    {
        // The starter's logging object ends here and its token handle just after, while the thread
        // still runs.
        LoggingMixin starter(kFeature);
        ASSERT_EQ(control_.StartThread(starter, sim_.path(), starters.get(), 1000), Start::Started);
    }
    starters.reset();
    deliver(sim::buttonReport(Press::Short, ScanButton::Duplex, 1));
    EXPECT_EQ(table_->TakeButton(3), ButtonTable::kShortPress);
    // The thread still holds the token, so the watcher sees it unsignalled until the stop.
    EXPECT_FALSE(Signalled(watcher.get()));

    EXPECT_EQ(control_.StopThread(logging_, 1000), 0u);
    EXPECT_TRUE(Signalled(watcher.get()));
}

TEST_F(ButtonThreadTest, OneThreadPerDeviceAndPerProcess) {
    ASSERT_TRUE(Signalled(token_.get()));  // another holder has the device's buttons now
    EXPECT_EQ(startThread(), Start::TokenHeld);
    EXPECT_EQ(Count(scanner(), Operation::Open), 0u);
    EXPECT_FALSE(control_.Running());

    // Giving the token back lets the next start take it.
    plat::SetEvent(token_.get());
    ASSERT_EQ(startThread(), Start::Started);
    plat::UniqueHandle otherDevice = MakeToken();
    // While the first thread runs, a second start on the same control is refused, even for another
    // device.
    EXPECT_EQ(control_.StartThread(logging_, sim_.path(), otherDevice.get(), 1000), Start::AlreadyRuns);
    // The refused start leaves that device's token signalled.
    EXPECT_TRUE(Signalled(otherDevice.get()));
}

// Access denied: the device is opened again and the thread goes on, at the first request or later.
TEST_F(ButtonThreadTest, ARefusedRequestOpensTheDeviceAgainAndGoesOn) {
    // skip 0 makes the refusal hit the first interrupt request, and skip 1 a later one.
    for (const std::uint32_t skip : {0u, 1u}) {
        SCOPED_TRACE(skip);
        // Each pass builds its own scanner, table, control and token, so the open count starts
        // from zero.
        sim::InProcessScanner sim(sim::Identity{sim::kVendorId, sim::kProductId, u"R1", u"refusing"});
        auto table = std::make_shared<ButtonTable>();
        ButtonThreadControl control(table);
        plat::UniqueHandle token = MakeToken();
        sim.scanner().injectFault({Operation::InterruptIn, Phase::Any, Fault::AccessDenied, skip, 1});

        ASSERT_EQ(control.StartThread(logging_, sim.path(), token.get(), 1000), Start::Started);
        for (const Press press : {Press::Short, Press::Long}) {
            sim.scanner().pushInterrupt(sim::buttonReport(press, ScanButton::Simplex, 2));
            ASSERT_TRUE(sim.scanner().waitUntilWaiting(1));
            EXPECT_EQ(table->TakeButton(2),
                      press == Press::Long ? ButtonTable::kLongPress : ButtonTable::kShortPress);
        }
        // Two opens: the first one and the one after the refusal.
        EXPECT_EQ(Count(sim.scanner(), Operation::Open), 2u);
        EXPECT_EQ(control.ThreadError(), 0u);
        EXPECT_EQ(control.StopThread(logging_, 1000), 0u);
    }
    EXPECT_EQ(errorLines(), std::vector<std::u16string>{});
}

// A thread that cannot go on ends at once; the start reports its error and the token is free again.
TEST_F(ButtonThreadTest, ADeviceThatCannotBeUsedEndsTheThread) {
    struct Case {
        const char* name;
        std::vector<FaultRule> faults;
        DWORD error;
    };
    // Two failures end the thread with ZRNLLD_ERR_CANNOT_CONNECT; a stalled pipe ends it with the
    // thread's own kRequestRefused code.
    const Case cases[] = {
        {"refused, and the device refuses to open again",
         {{Operation::InterruptIn, Phase::Any, Fault::AccessDenied, 0, sim::kAlways},
          {Operation::Open, Phase::Any, Fault::AccessDenied, 1, sim::kAlways}},
         ZRNLLD_ERR_CANNOT_CONNECT},
        {"unplugged at the request",
         {{Operation::InterruptIn, Phase::Any, Fault::Disconnect}},
         ZRNLLD_ERR_CANNOT_CONNECT},
        {"refused for another reason (a halted pipe)",
         {{Operation::InterruptIn, Phase::Any, Fault::Stall}},
         ButtonsThread::kRequestRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::InProcessScanner sim(sim::Identity{sim::kVendorId, sim::kProductId, u"F1", u"failing"});
        // Shares the fixture's table; each case has its own scanner, control and token.
        ButtonThreadControl control(table_);
        plat::UniqueHandle token = MakeToken();
        for (const FaultRule& rule : c.faults)
            sim.scanner().injectFault(rule);
        // The thread ends before the start's wait is over, so the start answers Failed and the
        // token is given back.
        EXPECT_EQ(control.StartThread(logging_, sim.path(), token.get(), 1000), Start::Failed);
        EXPECT_EQ(control.ThreadError(), c.error);
        EXPECT_FALSE(control.Running());
        EXPECT_TRUE(Signalled(token.get()));
    }
    EXPECT_EQ(errorLines(), std::vector<std::u16string>{});
}

TEST_F(ButtonThreadTest, StartReportsTheThreadErrorWhenTheDeviceCannotBeOpened) {
    // Unplugging before the start makes the thread's first open fail, which is logged as a
    // CreateFile failure between Entered and Exited.
    scanner().unplug();
    EXPECT_EQ(startThread(), Start::Failed);
    EXPECT_EQ(control_.ThreadError(), ZRNLLD_ERR_CANNOT_CONNECT);
    EXPECT_FALSE(control_.Running());
    EXPECT_TRUE(Signalled(token_.get()));
    EXPECT_EQ(logger_.texts(),
              (std::vector<std::u16string>{u"ButtonsThread Entered.",
                                           u"ButtonsThread failed because CreateFile() failed",
                                           u"ButtonsThread Exited."}));
}

// A device that opens but refuses every request is not asked at the rate it refuses; the start gives up
// after its wait and stops the thread at once.
TEST_F(ButtonThreadTest, ADeviceThatKeepsRefusingIsAskedAtAPaceAndTheStartGivesUp) {
    // Every interrupt request is refused for good, and each refusal leads to another open.
    scanner().injectFault({Operation::InterruptIn, Phase::Any, Fault::AccessDenied, 0, sim::kAlways});
    EXPECT_EQ(startThread(300), Start::Failed);
    EXPECT_EQ(control_.ThreadError(), ZRNLLD_ERR_LLD_FAILURE);
    EXPECT_EQ(errorLines(), std::vector<std::u16string>{
                                u"OpenScanner failed because button thread is not responding for 300mS"});
    EXPECT_FALSE(control_.Running());
    EXPECT_TRUE(Signalled(token_.get()));
    const std::size_t opens = Count(scanner(), Operation::Open);
    // At least one reopen happens, but no more than ten opens in the 300 ms the start waited, so
    // retries are paced rather than immediate.
    EXPECT_GE(opens, 2u);
    EXPECT_LE(opens, 10u);
}

// A thread that ended on a device failure keeps its place until the next start replaces it.
TEST_F(ButtonThreadTest, AThreadThatEndedOnAFailureIsReplacedAtTheNextStart) {
    ASSERT_EQ(startThread(), Start::Started);
    ASSERT_TRUE(scanner().waitUntilWaiting(1));
    scanner().unplug();
    // The thread ends on the unplug and sets the token; this wait takes it, so it is set again
    // below before the next start.
    ASSERT_EQ(plat::WaitForSingleObject(token_.get(), 10000), plat::WAIT_OBJECT_0);
    // Running stays true for an ended thread until a start replaces it.
    EXPECT_TRUE(control_.Running());
    EXPECT_EQ(control_.ThreadError(), ZRNLLD_ERR_CANNOT_CONNECT);

    plat::SetEvent(token_.get());
    scanner().plug();
    ASSERT_EQ(startThread(), Start::Started);
    deliver(sim::buttonReport(Press::Long, ScanButton::Duplex, 4));
    EXPECT_EQ(table_->TakeAll(), Contents({{3, 2}}, 4));
}

}  // namespace
