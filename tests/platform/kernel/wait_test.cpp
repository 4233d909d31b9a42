/*
 * Tests the wait calls and the objects they wait on. These are the results and failures of
 * WaitForMultipleObjects, and how the wait loop treats each answer from the futex sleep, which
 * ScriptedSleep replaces through replaceFutexSleep. Also tested are auto-reset events and
 * semaphores, closing a handle while another thread waits on it, and thread handles that are
 * signalled with their exit code.
 */
#include "platform/kernel/wait.h"
#include <gtest/gtest.h>
#include <time.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/base/win32_error.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/futex_sleep.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/thread.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::TempPrefix;
using plat::DWORD;
using plat::FALSE;
using plat::HANDLE;
using plat::TRUE;
using plat::UniqueHandle;

TEST(Wait, ResultsOfOneAndSeveralObjects) {
    TempPrefix prefix;
    struct Case {
        const char* what;
        bool firstSet, secondSet;
        DWORD timeout;
        DWORD expected;
    };
    constexpr Case kCases[] = {
        {"nothing set, test", false, false, 0, plat::WAIT_TIMEOUT},
        {"nothing set, time-out", false, false, 20, plat::WAIT_TIMEOUT},
        {"second set", false, true, 0, plat::WAIT_OBJECT_0 + 1},
        {"both set: lowest index", true, true, 0, plat::WAIT_OBJECT_0},
        {"first set, infinite", true, false, plat::INFINITE, plat::WAIT_OBJECT_0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Each case runs twice, with the first event once unnamed and once named, so both kinds
        // give the same results.
        for (const char16_t* name : {static_cast<const char16_t*>(nullptr), u"Named"}) {
            UniqueHandle first(plat::CreateEventW(nullptr, TRUE, c.firstSet, name));
            UniqueHandle second(plat::CreateEventW(nullptr, TRUE, c.secondSet, nullptr));
            const HANDLE both[] = {first.get(), second.get()};
            const DWORD start = plat::GetTickCount();
            EXPECT_EQ(plat::WaitForMultipleObjects(2, both, FALSE, c.timeout), c.expected);
            if (c.expected == plat::WAIT_TIMEOUT) {
                // The unsigned subtraction stays right across a tick-count wrap: a start of
                // 0xFFFFFFF0 and a current value of 0x00000004 give 20.
                EXPECT_GE(plat::GetTickCount() - start, c.timeout);
            }
        }
    }
}

TEST(Wait, FailsOnClosedUnknownAndUnsupportedRequests) {
    UniqueHandle event(plat::CreateEventW(nullptr, TRUE, TRUE, nullptr));
    HANDLE closed = plat::CreateEventW(nullptr, TRUE, TRUE, nullptr);
    ASSERT_TRUE(plat::CloseHandle(closed));
    // Closing the handle a second time fails, which shows the value is now a stale handle for the
    // cases below.
    EXPECT_FALSE(plat::CloseHandle(closed));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);

    struct Case {
        const char* what;
        std::vector<HANDLE> handles;
        plat::BOOL all;
        DWORD error;
    };
    // The rejected requests are a closed or null handle (even among good ones), a wait for all
    // objects, zero handles, and 65 handles.
    const Case cases[] = {
        {"closed handle", {closed}, FALSE, plat::ERROR_INVALID_HANDLE},
        {"closed among good", {event.get(), closed}, FALSE, plat::ERROR_INVALID_HANDLE},
        {"null handle", {nullptr}, FALSE, plat::ERROR_INVALID_HANDLE},
        {"wait for all", {event.get()}, TRUE, plat::ERROR_NOT_SUPPORTED},
        {"no handles", {}, FALSE, plat::ERROR_INVALID_PARAMETER},
        {"too many", std::vector<HANDLE>(65, event.get()), FALSE, plat::ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::SetLastError(0);
        // A timeout of 0, and events that start set, mean that a wait which wrongly succeeds
        // cannot block the test.
        EXPECT_EQ(
            plat::WaitForMultipleObjects(static_cast<DWORD>(c.handles.size()), c.handles.data(), c.all, 0),
            plat::WAIT_FAILED);
        EXPECT_EQ(plat::GetLastError(), c.error);
    }
}

// Returns the CPU time used by the calling thread, which separates a real sleep from spinning.
std::chrono::nanoseconds threadCpuTime() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// A futex sleep that answers from a script, its last entry repeating: an errno, kSignal (sets the event
// the wait is for and reports a wake) or kSystem (the real sleep). A wait that spun on its answers would
// burn CPU for ever on an INFINITE wait; once it has used kCpuBudget the script gives in and signals, so
// such a wait ends, as a failed test rather than a hang.
class ScriptedSleep final {
  public:
    // Both markers are negative, so they never collide with an errno value, which is positive.
    static constexpr int kSignal = -1;
    static constexpr int kSystem = -2;
    static constexpr std::chrono::milliseconds kCpuBudget{100};

    // The statics are set before the hook is installed. replaceFutexSleep returns the previous
    // sleep, which is kept for kSystem answers and for the destructor to restore.
    ScriptedSleep(std::vector<int> script, HANDLE event) {
        script_ = std::move(script);
        event_ = event;
        calls_ = 0;
        start_ = threadCpuTime();
        system_ = plat::detail::replaceFutexSleep(&ScriptedSleep::sleep);
    }
    ~ScriptedSleep() { plat::detail::replaceFutexSleep(system_); }
    ScriptedSleep(const ScriptedSleep&) = delete;
    ScriptedSleep& operator=(const ScriptedSleep&) = delete;

    static int calls() { return calls_; }

  private:
    static int sleep(futex_waitv* waiters, unsigned count, const timespec* deadline) {
        // The index is clamped to the last entry. For a script of {EINTR, kSystem}, call 0 gets
        // EINTR and calls 1, 2 and later all get kSystem.
        const int answer = script_[std::min<std::size_t>(calls_++, script_.size() - 1)];
        // The event is set before returning 0, so that when the wait loop checks again after the
        // wake it finds the event signalled and returns.
        if (answer == kSignal || threadCpuTime() - start_ > kCpuBudget) {
            plat::SetEvent(event_);
            return 0;
        }
        // An errno answer is returned as it is, as the sleep's result.
        return answer == kSystem ? system_(waiters, count, deadline) : answer;
    }

    // One waiting thread at a time, the test's own.
    static inline std::vector<int> script_;
    static inline HANDLE event_ = nullptr;
    static inline int calls_ = 0;
    static inline std::chrono::nanoseconds start_{};
    static inline plat::detail::FutexSleep system_ = nullptr;
};

TEST(Wait, OnlyAWakeAnInterruptOrAMovedWordSleepsAgainAndARefusalFailsAtOnce) {
    struct Case {
        const char* what;
        std::vector<int> script;
        DWORD timeout;
        DWORD result;
        DWORD error;
        int calls;
    };
    std::vector<Case> cases;
    struct Refusal {
        const char* what;
        int errnoValue;
        DWORD error;
    };
    // Each errno refusal maps to the Win32 error that GetLastError must report.
    constexpr Refusal kRefusals[] = {
        {"call missing", ENOSYS, plat::ERROR_CALL_NOT_IMPLEMENTED},
        {"forbidden by a filter", EPERM, plat::ERROR_ACCESS_DENIED},
        {"argument refused", EINVAL, plat::ERROR_INVALID_PARAMETER},
        {"address refused", EFAULT, plat::ERROR_NOACCESS},
        {"out of memory", ENOMEM, plat::ERROR_NOT_ENOUGH_MEMORY},
    };
    // Each case runs with a finite timeout and with INFINITE, so the retry rules do not depend on
    // the timeout.
    for (const DWORD timeout : {DWORD{500}, plat::INFINITE}) {
        for (const Refusal& r : kRefusals)
            cases.push_back({r.what, {r.errnoValue}, timeout, plat::WAIT_FAILED, r.error, 1});
        // EINTR and EAGAIN both lead to another sleep. The third answer, ENOSYS, is a refusal, so
        // the wait ends in its third call.
        cases.push_back({"interrupted, moved, then refused",
                         {EINTR, EAGAIN, ENOSYS},
                         timeout,
                         plat::WAIT_FAILED,
                         plat::ERROR_CALL_NOT_IMPLEMENTED,
                         3});
        // The third answer sets the event, so the wait succeeds and leaves the last error at 0.
        cases.push_back({"interrupted, moved, then signalled",
                         {EINTR, EAGAIN, ScriptedSleep::kSignal},
                         timeout,
                         plat::WAIT_OBJECT_0,
                         0,
                         3});
    }
    // The real sleep after an interrupt: the time-out passes without the thread using CPU.
    cases.push_back({"interrupted, then asleep until the time-out",
                     {EINTR, ScriptedSleep::kSystem},
                     200,
                     plat::WAIT_TIMEOUT,
                     0,
                     2});

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << ", timeout " << c.timeout);
        UniqueHandle event(plat::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        // The hook is installed for this case only, and restored when sleep leaves scope at the
        // end of the iteration.
        ScriptedSleep sleep(c.script, event.get());
        plat::SetLastError(0);
        const auto cpuBefore = threadCpuTime();
        const auto wallBefore = std::chrono::steady_clock::now();
        EXPECT_EQ(plat::WaitForSingleObject(event.get(), c.timeout), c.result);
        const auto cpu = threadCpuTime() - cpuBefore;
        const auto wall = std::chrono::steady_clock::now() - wallBefore;
        EXPECT_EQ(plat::GetLastError(), c.error);
        EXPECT_EQ(ScriptedSleep::calls(), c.calls);
        // Staying under the budget shows the wait did not spin. A spinning wait would use up the
        // budget, be signalled by the script, and fail here instead of hanging.
        EXPECT_LT(cpu, ScriptedSleep::kCpuBudget);
        if (c.result == plat::WAIT_TIMEOUT) {
            EXPECT_GE(wall, std::chrono::milliseconds(c.timeout));
        }
    }
}

TEST(AutoResetEvent, ATestTakesTheSignalAndOneSetWakesExactlyOneWaiter) {
    // FALSE makes the event auto-reset, and it starts set. The first zero-timeout wait takes the
    // signal, so the second one times out.
    UniqueHandle event(plat::CreateEventW(nullptr, FALSE, TRUE, nullptr));
    EXPECT_EQ(plat::WaitForSingleObject(event.get(), 0), plat::WAIT_OBJECT_0);
    EXPECT_EQ(plat::WaitForSingleObject(event.get(), 0), plat::WAIT_TIMEOUT);

    std::atomic<int> woken{0};
    // Each waiter releases ready just before it waits, so the test sets the event only once both
    // threads have reached their wait.
    UniqueHandle ready(plat::CreateSemaphoreW(nullptr, 0, 2, nullptr));
    UniqueHandle woke(plat::CreateSemaphoreW(nullptr, 0, 2, nullptr));
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            plat::ReleaseSemaphore(ready.get(), 1, nullptr);
            if (plat::WaitForSingleObject(event.get(), plat::INFINITE) == plat::WAIT_OBJECT_0) ++woken;
            plat::ReleaseSemaphore(woke.get(), 1, nullptr);
        });
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(plat::WaitForSingleObject(ready.get(), plat::INFINITE), plat::WAIT_OBJECT_0);
    ASSERT_TRUE(plat::SetEvent(event.get()));
    // Waits for the first waiter to finish. The check below expects only one to have been woken.
    ASSERT_EQ(plat::WaitForSingleObject(woke.get(), plat::INFINITE), plat::WAIT_OBJECT_0);
    EXPECT_EQ(woken.load(), 1);
    EXPECT_EQ(plat::WaitForSingleObject(event.get(), 0),
              plat::WAIT_TIMEOUT);             // the signal went to one waiter
    // Without this second set, the other waiter would never wake and join would block.
    ASSERT_TRUE(plat::SetEvent(event.get()));  // the other waiter takes this one
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 2);
    EXPECT_EQ(plat::WaitForSingleObject(event.get(), 0), plat::WAIT_TIMEOUT);
}

TEST(Semaphore, CountsAndReportsThePreviousCount) {
    // The semaphore starts with a count of 1 and a maximum of 2.
    UniqueHandle semaphore(plat::CreateSemaphoreW(nullptr, 1, 2, nullptr));
    plat::LONG previous = -1;
    // previous receives the count before the release is added: 1, which then becomes 2.
    ASSERT_TRUE(plat::ReleaseSemaphore(semaphore.get(), 1, &previous));
    EXPECT_EQ(previous, 1);
    // Another release would make the count 3, above the maximum of 2. It is refused and the count
    // stays at 2.
    EXPECT_FALSE(plat::ReleaseSemaphore(semaphore.get(), 1, &previous));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(plat::WaitForSingleObject(semaphore.get(), 0), plat::WAIT_OBJECT_0);
    EXPECT_EQ(plat::WaitForSingleObject(semaphore.get(), 0), plat::WAIT_OBJECT_0);
    EXPECT_EQ(plat::WaitForSingleObject(semaphore.get(), 0), plat::WAIT_TIMEOUT);
    // From 0, releasing 2 brings the count back to the maximum.
    ASSERT_TRUE(plat::ReleaseSemaphore(semaphore.get(), 2, &previous));
    EXPECT_EQ(previous, 0);
    UniqueHandle event(plat::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // Each call checks the object's type: a semaphore call on an event fails, and so does an event
    // call on a semaphore.
    EXPECT_FALSE(plat::ReleaseSemaphore(event.get(), 1, nullptr));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);
    EXPECT_FALSE(plat::SetEvent(semaphore.get()));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);
}

TEST(Wait, ClosingTheHandleWhileAnotherThreadWaitsIsSafe) {
    TempPrefix prefix;
    // A named event opened by its name gives a second handle to the same object, so the object
    // survives when event is closed.
    HANDLE event = plat::CreateEventW(nullptr, TRUE, FALSE, u"Closed");
    UniqueHandle other(plat::OpenEventW(plat::EVENT_ALL_ACCESS, FALSE, u"Closed"));
    UniqueHandle waiting(plat::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    DWORD result = 0;
    std::thread waiter([&] {
        // The waiter resolves the handle before it announces itself; the object outlives the handle.
        std::vector<HANDLE> handles{event};
        plat::SetEvent(waiting.get());
        result = plat::WaitForSingleObject(handles[0], plat::INFINITE);
    });
    ASSERT_EQ(plat::WaitForSingleObject(waiting.get(), plat::INFINITE), plat::WAIT_OBJECT_0);
    // This close can come before or after the waiter's wait has resolved the handle.
    plat::CloseHandle(event);
    // The event is set through the second handle, so a waiter already blocked on the object wakes
    // and join returns.
    plat::SetEvent(other.get());
    waiter.join();
    // Either the wait saw the handle closed, or it had resolved it already and completed.
    EXPECT_TRUE(result == plat::WAIT_OBJECT_0 || result == plat::WAIT_FAILED) << result;
}

DWORD returnParameter(void* parameter) {
    // The parameter points to an array of handles. The thread waits on the first one, the gate,
    // before it returns 42 as its exit code.
    auto* gate = static_cast<HANDLE*>(parameter);
    plat::WaitForSingleObject(gate[0], plat::INFINITE);
    return 42;
}

TEST(Thread, HandleIsSignalledAtExitWithItsExitCode) {
    UniqueHandle gate(plat::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE parameter[] = {gate.get()};
    DWORD id = 0;
    UniqueHandle thread(plat::CreateThread(nullptr, 0, returnParameter, parameter, 0, &id));
    ASSERT_TRUE(thread);
    EXPECT_NE(id, 0u);
    // The id written through the last CreateThread argument must match the one read back from the
    // handle.
    EXPECT_EQ(plat::GetThreadId(thread.get()), id);
    DWORD code = 0;
    ASSERT_TRUE(plat::GetExitCodeThread(thread.get(), &code));
    EXPECT_EQ(code, plat::STILL_ACTIVE);
    // The gate is still unset, so the thread is running and the 10 ms wait times out.
    EXPECT_EQ(plat::WaitForSingleObject(thread.get(), 10), plat::WAIT_TIMEOUT);
    plat::SetEvent(gate.get());
    EXPECT_EQ(plat::WaitForSingleObject(thread.get(), plat::INFINITE), plat::WAIT_OBJECT_0);
    ASSERT_TRUE(plat::GetExitCodeThread(thread.get(), &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(plat::WaitForSingleObject(thread.get(), 0), plat::WAIT_OBJECT_0);  // stays signalled
}

}  // namespace
