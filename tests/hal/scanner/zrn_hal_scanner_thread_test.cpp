// The base scanner thread and its stop by the scanner's owner.
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include "hal/scanner/ihal_scanner_parent.h"
#include "hal/scanner/zrn_hal_scanner.h"
#include "lld/contract/command_words.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"
#include "tests/hal/scanner/button_fixtures.h"
#include "tests/hal/scanner/fake_driver_exports.h"
#include "tests/testing/capture_logger.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::DriverAnswer;
using kdx::testing::FakeDriverExports;
using kdx::testing::ResultDocument;

constexpr char16_t kFeature[] = u"CZRNHALScannerBase Interface";
constexpr char16_t kPath[] = u"\\\\?\\usb#vid_e9d2&pid_04e1#5&1&0&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";

// A scanner whose thread a test starts as the scanner's owner would; `hold` keeps a thread body that
// ignores the stop event running until it is set.
class ThreadScanner : public CZRNHALScanner {
  public:
    // The parent is passed so the thread body can report to it; the fixture's parent counts those
    // reports as sweeps.
    ThreadScanner(IHALScannerParent* parent, DriverExports exports)
        : CZRNHALScanner(parent, kPath, exports, u"KDXJ.dll", u"", false) {}

    // The running flag is set before the thread exists, so the body never starts with it clear;
    // both events are auto-reset.
    void Start() {
        m_hStopEvent = plat::CreateEventW(nullptr, plat::FALSE, plat::FALSE, nullptr);
        m_hReadyEvent = plat::CreateEventW(nullptr, plat::FALSE, plat::FALSE, nullptr);
        m_bThreadRunning = 1;
        m_hThread = plat::CreateThread(nullptr, 0, &ScannerThreadProc, this, 0, nullptr);
    }
    // Waits up to ten seconds for the thread body to signal that it is up.
    bool AwaitReady() { return plat::WaitForSingleObject(m_hReadyEvent, 10000) == plat::WAIT_OBJECT_0; }
    bool Running() const { return m_bThreadRunning != 0; }
    bool HasThread() const { return m_hThread != nullptr; }
    // The flag is read under m_csLock because the scanner thread changes it.
    bool Opened() {
        plat::MutexLock lock(m_csLock);
        return m_bScannerOpened != 0;
    }
    // With ignoreStop set, the body signals ready as the real one would, then blocks on the
    // manual-reset hold event and never looks at the stop event.
    void ScannerThread() override {
        if (!ignoreStop) return CZRNHALScannerBase::ScannerThread();
        plat::SetEvent(m_hReadyEvent);
        plat::WaitForSingleObject(hold.get(), plat::INFINITE);
    }

    bool ignoreStop = false;
    plat::UniqueHandle hold{plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, nullptr)};
};

class ScannerThreadTest : public testing::Test {
  protected:
    ScannerThreadTest() { logger_.setLevel(kFeature, LOG_ERROR | LOG_INFORMATION); }

    kdx::testing::TempPrefix prefix_;
    kdx::testing::CapturingLogger logger_;
    FakeDriverExports driver_;
    kdx::testing::SweepCountingParent parent_;
};

TEST_F(ScannerThreadTest, HoldsAConnectionOfItsOwnUntilStoppedAndSaysSoWhenTheCloseFails) {
    for (const bool closeFails : {false, true}) {
        SCOPED_TRACE(closeFails ? "close fails" : "close succeeds");
        driver_.calls.clear();
        if (closeFails) driver_.script(ZRNLLD_CMD_CLOSE_SCANNER, {DriverAnswer{0, ResultDocument(0x8001)}});
        ThreadScanner scanner(&parent_, driver_.exports());
        scanner.Start();
        ASSERT_TRUE(scanner.AwaitReady());
        EXPECT_TRUE(scanner.Running());
        // The thread has opened a connection of its own before it signals ready.
        EXPECT_TRUE(scanner.Opened());
        logger_.clear();
        // Stopping waits for the thread, which closes its connection; the scanner then clears its
        // thread handle.
        ASSERT_TRUE(scanner.StopScannerThread());
        EXPECT_FALSE(scanner.HasThread());
        EXPECT_FALSE(scanner.Opened());
        EXPECT_EQ(driver_.words(),
                  (std::vector<plat::DWORD>{ZRNLLD_CMD_OPEN_SCANNER, ZRNLLD_CMD_CLOSE_SCANNER}));
        EXPECT_EQ(driver_.calls[0].text, kPath);
        EXPECT_EQ(driver_.calls[1].device, reinterpret_cast<void*>(FakeDriverExports::kHandle));
        // A refused close is the only thing logged.
        EXPECT_EQ(logger_.texts(), closeFails ? std::vector<std::u16string>{u"Failed to disconnect scanner"}
                                              : std::vector<std::u16string>{});
    }
    // Two thread runs leave two sweeps on the parent.
    EXPECT_EQ(parent_.sweeps.load(), 2);
}

TEST_F(ScannerThreadTest, AThreadThatDoesNotEndKeepsItsScannerAndEvents) {
    auto scanner = std::make_unique<ThreadScanner>(&parent_, driver_.exports());
    scanner->ignoreStop = true;
    scanner->Start();
    ASSERT_TRUE(scanner->AwaitReady());
    logger_.clear();
    // A 50 ms wait is too short: the stop fails, keeps the thread handle and logs how long it
    // waited.
    EXPECT_FALSE(scanner->StopScannerThread(50));
    EXPECT_TRUE(scanner->HasThread());
    EXPECT_EQ(
        logger_.texts(),
        (std::vector<std::u16string>{u"Scanner thread did not end in 50 ms; the scanner object is kept"}));
    // Once it ends, the owner's next stop succeeds and the object may go.
    plat::SetEvent(scanner->hold.get());
    // With the default timeout, the thread, now released by hold, is waited out.
    EXPECT_TRUE(scanner->StopScannerThread());
    EXPECT_FALSE(scanner->HasThread());
}

TEST_F(ScannerThreadTest, AScannerWithoutAThreadStopsAtOnce) {
    ThreadScanner scanner(&parent_, driver_.exports());
    // With no thread, even a zero timeout succeeds and no driver call is made.
    EXPECT_TRUE(scanner.StopScannerThread(0));
    EXPECT_TRUE(driver_.calls.empty());
}

}  // namespace
