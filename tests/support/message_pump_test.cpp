#include "support/message_pump.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>
#include "platform/base/process_ids.h"
#include "platform/base/win32_error.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/message_queue.h"
#include "platform/kernel/wait.h"

namespace {

// The test thread's queue, with the posted work counted.
struct Pumped {
    plat::UniqueHandle event{plat::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    int ran = 0;
};

TEST(WaitWithMessagePump, RunsPostedWorkWhileWaitingAndReturnsTheHandlesResult) {
    plat::detail::ensureMessageQueue();
    Pumped p;
    const plat::DWORD self = plat::GetCurrentThreadId();
    // Posted calls run inside the wait, on this thread; the last one sets the handle.
    for (int i = 0; i < 50; ++i)
        plat::postThreadCall(self, [&] { ++p.ran; });
    plat::postThreadCall(self, [&] { plat::SetEvent(p.event.get()); });
    EXPECT_EQ(WaitWithMessagePump(p.event.get(), plat::INFINITE), plat::WAIT_OBJECT_0);
    EXPECT_EQ(p.ran, 50);
}

TEST(WaitWithMessagePump, EndsDespiteAFloodOfMessages) {
    plat::detail::ensureMessageQueue();
    Pumped p;
    const plat::DWORD self = plat::GetCurrentThreadId();
    std::atomic<bool> stop{false};
    // Another thread keeps the queue busy for the whole wait; the wait still ends when its time is up.
    std::thread flood([&] {
        while (!stop)
            plat::PostThreadMessageW(self, 0x0400, 0, 0);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitWithMessagePump(p.event.get(), 100), plat::WAIT_TIMEOUT);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    stop = true;
    flood.join();
    plat::MSG m;
    while (plat::PeekMessageW(&m, nullptr, 0, 0, plat::PM_REMOVE)) {
    }
    EXPECT_GE(elapsed, std::chrono::milliseconds(100));
}

TEST(WaitWithMessagePump, ZeroTestsTheHandleOnce) {
    Pumped p;
    EXPECT_EQ(WaitWithMessagePump(p.event.get(), 0), plat::WAIT_TIMEOUT);
    plat::SetEvent(p.event.get());
    EXPECT_EQ(WaitWithMessagePump(p.event.get(), 0), plat::WAIT_OBJECT_0);
    EXPECT_EQ(WaitWithMessagePump(nullptr, 0), plat::WAIT_FAILED);
}

}  // namespace
