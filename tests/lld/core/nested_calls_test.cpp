// Calls posted to the thread that runs the driver (as incoming calls reach the service's apartment) while
// the driver waits: held back inside a device transaction, run inside the lock wait.
#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include "lld/contract/command_words.h"
#include "platform/base/process_ids.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/futex_sleep.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/message_queue.h"
#include "platform/kernel/wait.h"
#include "tests/lld/core/services_fixture.h"

namespace {

constexpr const char16_t* kIndicator = u"/Scanner/Indicators/List/Item[@ID=\"Segment1\"]";

// Tells when a thread goes to sleep in a wait (it has tested its objects and its queue and found nothing
// to take): the sleep every wait ends in signals asleep() the first time the armed thread sleeps.
class SleepWatch final {
  public:
    SleepWatch() {
        s_asleep = event_.get();
        s_system = plat::detail::replaceFutexSleep(&SleepWatch::sleep);
    }
    ~SleepWatch() { plat::detail::replaceFutexSleep(s_system); }
    SleepWatch(const SleepWatch&) = delete;
    SleepWatch& operator=(const SleepWatch&) = delete;

    void arm(DWORD thread) { s_thread = thread; }
    HANDLE asleep() const { return event_.get(); }

  private:
    static int sleep(futex_waitv* waiters, unsigned count, const timespec* deadline) {
        DWORD self = plat::GetCurrentThreadId();
        if (s_thread.compare_exchange_strong(self, 0)) plat::SetEvent(s_asleep);
        return s_system(waiters, count, deadline);
    }

    plat::UniqueHandle event_{plat::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    static inline std::atomic<DWORD> s_thread{0};
    static inline HANDLE s_asleep = nullptr;
    static inline plat::detail::FutexSleep s_system = nullptr;
};

// The model's command set, calling `onData` once, in the command phase of the first command that has data
// for the host.
class CommandPhaseHook final : public sim::CommandResponder {
  public:
    CommandPhaseHook(std::shared_ptr<sim::CommandResponder> inner, std::function<void()> onData)
        : inner_(std::move(inner)), onData_(std::move(onData)) {}
    sim::CommandReply command(std::span<const std::uint8_t> block) override {
        sim::CommandReply reply = inner_->command(block);
        if (onData_ && !reply.dataIn.empty()) std::exchange(onData_, nullptr)();
        return reply;
    }
    sim::StatusBlock dataReceived(std::span<const std::uint8_t> data,
                                  const sim::StatusBlock& planned) override {
        return inner_->dataReceived(data, planned);
    }

  private:
    std::shared_ptr<sim::CommandResponder> inner_;
    std::function<void()> onData_;
};

class NestedCallsTest : public kdx::testing::ServicesTest {
  protected:
    NestedCallsTest() { plat::detail::ensureMessageQueue(); }
    // Runs what the test thread's queue holds, as the apartment's loop would.
    static void pump() {
        plat::MSG m;
        while (plat::PeekMessageW(&m, nullptr, 0, 0, plat::PM_REMOVE)) {
        }
    }

    const DWORD self_ = plat::GetCurrentThreadId();
    SleepWatch watch_;
};

using Step = std::pair<sim::Operation, sim::Phase>;

std::vector<Step> steps(const std::vector<sim::TransferRecord>& records) {
    std::vector<Step> out;
    for (const sim::TransferRecord& r : records)
        out.emplace_back(r.op, r.phase);
    return out;
}

TEST_F(NestedCallsTest, ACallPostedDuringATransactionRunsAfterItsStatusPhase) {
    Open();
    std::optional<std::vector<sim::TransferRecord>> seen;  // the scanner's record when the call ran
    // The call arrives while the command is in its command phase. Its data comes only once the driver
    // sleeps in its wait for it: a wait that ran the call would have run it before sleeping.
    sim_.scanner().setResponder(std::make_shared<CommandPhaseHook>(answers_, [&] {
        plat::postThreadCall(self_, [&] { seen = sim_.scanner().transfers(); });
        watch_.arm(self_);
    }));
    sim_.scanner().injectFault({sim::Operation::BulkIn, sim::Phase::Data, sim::Fault::Pending});
    std::thread late([&] {
        if (plat::WaitForSingleObject(watch_.asleep(), 10000) == plat::WAIT_OBJECT_0 &&
            sim_.scanner().waitUntilHeld(1))
            sim_.scanner().releaseHeld();
    });
    DWORD shown = 0;
    std::size_t size = sizeof shown;
    EXPECT_EQ(Ask(ZRNLLD_CMD_GET_INDICATOR, kIndicator, shown, size), 0u);
    late.join();
    pump();
    ASSERT_TRUE(seen);
    const std::vector<Step> transaction = {{sim::Operation::Control, sim::Phase::Command},
                                           {sim::Operation::BulkIn, sim::Phase::Data},
                                           {sim::Operation::BulkIn, sim::Phase::Status}};
    EXPECT_EQ(steps(*seen), transaction);
    EXPECT_EQ(steps(sim_.scanner().transfers()), transaction);
}

TEST_F(NestedCallsTest, ACallPostedDuringALockWaitRunsDuringIt) {
    Open(false);
    CScannerLLD waiting(sim_.path());
    ASSERT_EQ(waiting.OpenScanner(), 0u);  // an open waits for the device too, while someone holds it
    DWORD timeout = 0;
    ASSERT_EQ(lld_->LockScanner(&timeout, sizeof timeout), 0u);
    bool unlocked = false;
    // The holder's unlock arrives while the other client's lock waits for the device.
    std::thread holder([&] {
        if (plat::WaitForSingleObject(watch_.asleep(), 10000) != plat::WAIT_OBJECT_0) return;
        plat::postThreadCall(self_, [&] {
            EXPECT_EQ(lld_->UnlockScanner(), 0u);
            unlocked = true;
        });
    });
    watch_.arm(self_);
    timeout = 10000;
    EXPECT_EQ(waiting.LockScanner(&timeout, sizeof timeout), 0u);
    holder.join();
    EXPECT_TRUE(unlocked);
    EXPECT_EQ(waiting.GetState(), ZRNLLD_STATUS_LOCKED);
    EXPECT_EQ(waiting.UnlockScanner(), 0u);
    EXPECT_EQ(waiting.CloseScanner(), 0u);
    pump();  // a call a faulty wait held back must not outlive the test
}

}  // namespace
