#include "support/message_pump.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>
#include "platform/base/process_ids.h"
#include "platform/base/win32_error.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/message_queue.h"
#include "platform/kernel/thread.h"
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

// A server thread: its message loop runs a posted call that waits with the pump, and is told to end while
// the call waits.
struct ServerThread {
    plat::UniqueHandle entered{plat::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    plat::UniqueHandle release{plat::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    plat::DWORD timeout = plat::INFINITE;
    bool quitsItself = false;
    bool givesUpAtQuit = false;
    plat::DWORD innerResult = 0;
    std::vector<plat::UINT> outerMessages;
    plat::WPARAM exitCode = 0;

    static plat::DWORD loop(void* parameter) {
        auto* self = static_cast<ServerThread*>(parameter);
        plat::MSG m;
        while (plat::GetMessageW(&m, nullptr, 0, 0) > 0)
            self->outerMessages.push_back(m.message);
        self->exitCode = m.wParam;
        return 0;
    }
    void call() {
        if (quitsItself) plat::PostQuitMessage(3);
        plat::SetEvent(entered.get());
        innerResult = givesUpAtQuit ? WaitWithMessagePumpUntilQuit(release.get(), timeout)
                                    : WaitWithMessagePump(release.get(), timeout);
    }
};

TEST(WaitWithMessagePump, AQuitTakenInsideACallEndsTheLoopOutsideIt) {
    struct Case {
        const char* what;
        plat::DWORD timeout;
        bool quitsItself;
        bool givesUpAtQuit;
        plat::DWORD innerResult;
        plat::WPARAM exitCode;
    };
    constexpr Case kCases[] = {
        {"told by another thread while waiting for its handle", plat::INFINITE, false, false,
         plat::WAIT_OBJECT_0, 7},
        {"told by its own call, the wait times out", 20, true, false, plat::WAIT_TIMEOUT, 3},
        // The handle is released only after the quit: a wait that gives up never sees it.
        {"told by another thread, a wait that gives up at the quit", plat::INFINITE, false, true,
         plat::WAIT_TIMEOUT, 7},
        {"told by its own call, a wait that gives up ends before its time", 60000, true, true,
         plat::WAIT_TIMEOUT, 3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ServerThread server;
        server.timeout = c.timeout;
        server.quitsItself = c.quitsItself;
        server.givesUpAtQuit = c.givesUpAtQuit;
        plat::DWORD id = 0;
        plat::UniqueHandle thread(plat::CreateThread(nullptr, 0, ServerThread::loop, &server, 0, &id));
        ASSERT_TRUE(thread);
        ASSERT_TRUE(plat::postThreadCall(id, [&] { server.call(); }));
        ASSERT_EQ(plat::WaitForSingleObject(server.entered.get(), plat::INFINITE), plat::WAIT_OBJECT_0);
        if (!c.quitsItself) {
            // Calls run before messages are taken: the pump takes the quit before the call that releases it.
            ASSERT_TRUE(plat::PostThreadMessageW(id, plat::WM_QUIT, c.exitCode, 0));
            // A wait that gives up at the quit may have ended its thread, queue and all, by now.
            const bool posted = plat::postThreadCall(id, [&] { plat::SetEvent(server.release.get()); });
            if (!c.givesUpAtQuit) {
                ASSERT_TRUE(posted);
            }
        }
        const plat::DWORD ended = plat::WaitForSingleObject(thread.get(), 10000);
        EXPECT_EQ(ended, plat::WAIT_OBJECT_0);
        if (ended != plat::WAIT_OBJECT_0) {
            plat::PostThreadMessageW(id, plat::WM_QUIT, 0, 0);
            plat::WaitForSingleObject(thread.get(), plat::INFINITE);
        }
        EXPECT_EQ(server.innerResult, c.innerResult);
        EXPECT_EQ(server.exitCode, c.exitCode);
        EXPECT_TRUE(server.outerMessages.empty());
    }
}

TEST(WaitWithMessagePump, ZeroTestsTheHandleOnce) {
    Pumped p;
    EXPECT_EQ(WaitWithMessagePump(p.event.get(), 0), plat::WAIT_TIMEOUT);
    plat::SetEvent(p.event.get());
    EXPECT_EQ(WaitWithMessagePump(p.event.get(), 0), plat::WAIT_OBJECT_0);
    EXPECT_EQ(WaitWithMessagePump(nullptr, 0), plat::WAIT_FAILED);
}

}  // namespace
