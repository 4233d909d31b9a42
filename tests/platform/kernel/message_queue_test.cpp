#include "platform/kernel/message_queue.h"
#include <gtest/gtest.h>
#include <atomic>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/base/process_ids.h"
#include "platform/base/win32_error.h"
#include "platform/kernel/event.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"

namespace {

using plat::DWORD;
using plat::FALSE;
using plat::HANDLE;
using plat::TRUE;
using plat::UniqueHandle;

// A pumping wait as the suite's helper does it: wait for the handle or input, dispatch what came, wait again.
DWORD pumpUntil(HANDLE handle, DWORD milliseconds) {
    for (;;) {
        const DWORD result =
            plat::MsgWaitForMultipleObjects(1, &handle, FALSE, milliseconds, plat::QS_ALLINPUT);
        if (result != plat::WAIT_OBJECT_0 + 1) return result;
        plat::MSG msg;
        while (plat::PeekMessageW(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
            plat::TranslateMessage(&msg);
            plat::DispatchMessageW(&msg);
        }
    }
}

struct LoopResult {
    std::vector<plat::UINT> messages;
    plat::WPARAM quitCode = 0;
};

// A message loop that runs until WAIT_QUIT, recording what it took.
DWORD messageLoop(void* parameter) {
    auto* result = static_cast<LoopResult*>(parameter);
    plat::MSG msg;
    while (plat::GetMessageW(&msg, nullptr, 0, 0) > 0)
        result->messages.push_back(msg.message);
    result->quitCode = msg.wParam;
    return 0;
}

TEST(MessageQueue, AQuitPostedBeforeTheLoopStartsEndsIt) {
    LoopResult result;
    DWORD id = 0;
    UniqueHandle thread(plat::CreateThread(nullptr, 0, messageLoop, &result, 0, &id));
    ASSERT_TRUE(thread);
    // Posted at once after creation: the queue exists already, whatever the new thread has done so far.
    ASSERT_TRUE(plat::PostThreadMessageW(id, plat::WM_USER + 1, 0, 0));
    ASSERT_TRUE(plat::PostThreadMessageW(id, plat::WM_QUIT, 7, 0));
    ASSERT_EQ(plat::WaitForSingleObject(thread.get(), plat::INFINITE), plat::WAIT_OBJECT_0);
    EXPECT_EQ(result.messages, std::vector<plat::UINT>{plat::WM_USER + 1});
    EXPECT_EQ(result.quitCode, 7u);
    // The thread has ended: its queue is gone with it.
    EXPECT_FALSE(plat::PostThreadMessageW(id, plat::WM_USER, 0, 0));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_THREAD_ID);
}

TEST(MessageQueue, PostedWorkRunsOnlyInsideAPumpingWaitOfTheReceivingThread) {
    UniqueHandle done(plat::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    plat::MSG probe;
    plat::PeekMessageW(&probe, nullptr, 0, 0, plat::PM_NOREMOVE);  // gives this thread its queue
    const DWORD self = plat::GetCurrentThreadId();
    std::atomic<DWORD> ranOn{0};
    std::atomic<bool> ran{false};
    ASSERT_TRUE(plat::postThreadCall(self, [&] {
        ranOn = plat::GetCurrentThreadId();
        ran = true;
        plat::SetEvent(done.get());
    }));
    // A plain wait does not run it.
    EXPECT_EQ(plat::WaitForSingleObject(done.get(), 20), plat::WAIT_TIMEOUT);
    EXPECT_FALSE(ran);
    // A pumping wait does, on this thread, and then sees the event.
    EXPECT_EQ(pumpUntil(done.get(), plat::INFINITE), plat::WAIT_OBJECT_0);
    EXPECT_EQ(ranOn.load(), self);
}

TEST(MessageQueue, WaitReturnsAtOnceWhileTheQueueHoldsInputAndABacklogDrains) {
    plat::MSG msg;
    plat::PeekMessageW(&msg, nullptr, 0, 0, plat::PM_NOREMOVE);
    const DWORD self = plat::GetCurrentThreadId();
    UniqueHandle never(plat::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE handle = never.get();
    for (plat::UINT i = 0; i < 100; ++i)
        ASSERT_TRUE(plat::PostThreadMessageW(self, plat::WM_USER + i, i, 0));
    // Level-triggered: however long the input has waited, the wait answers it at once, also with an infinite
    // time, and without the 10 s time-out ever passing.
    const DWORD start = plat::GetTickCount();
    plat::UINT next = 0;
    while (next < 100) {
        ASSERT_EQ(plat::MsgWaitForMultipleObjects(1, &handle, FALSE, 10000, plat::QS_ALLINPUT),
                  plat::WAIT_OBJECT_0 + 1);
        ASSERT_TRUE(plat::PeekMessageW(&msg, nullptr, 0, 0, plat::PM_REMOVE));
        EXPECT_EQ(msg.message, plat::WM_USER + next);
        EXPECT_EQ(msg.wParam, next);
        ++next;
    }
    EXPECT_LT(plat::GetTickCount() - start, 10000u);
    EXPECT_EQ(plat::MsgWaitForMultipleObjects(1, &handle, FALSE, 0, plat::QS_ALLINPUT), plat::WAIT_TIMEOUT);
    // Without a wake mask the queue is not watched.
    ASSERT_TRUE(plat::PostThreadMessageW(self, plat::WM_USER, 0, 0));
    EXPECT_EQ(plat::MsgWaitForMultipleObjects(1, &handle, FALSE, 0, 0), plat::WAIT_TIMEOUT);
    // A signalled object comes before input.
    plat::SetEvent(never.get());
    EXPECT_EQ(plat::MsgWaitForMultipleObjects(1, &handle, FALSE, 0, plat::QS_ALLINPUT), plat::WAIT_OBJECT_0);
    EXPECT_TRUE(plat::PeekMessageW(&msg, nullptr, 0, 0, plat::PM_REMOVE));
}

TEST(MessageQueue, PeekFiltersAndKeepsWithoutRemove) {
    plat::MSG msg;
    plat::PeekMessageW(&msg, nullptr, 0, 0, plat::PM_NOREMOVE);
    const DWORD self = plat::GetCurrentThreadId();
    ASSERT_TRUE(plat::PostThreadMessageW(self, plat::WM_USER + 5, 1, 2));
    ASSERT_TRUE(plat::PostThreadMessageW(self, plat::WM_USER + 9, 3, 4));
    EXPECT_FALSE(plat::PeekMessageW(&msg, nullptr, plat::WM_USER + 6, plat::WM_USER + 8, plat::PM_REMOVE));
    ASSERT_TRUE(plat::PeekMessageW(&msg, nullptr, plat::WM_USER + 6, plat::WM_USER + 9, plat::PM_NOREMOVE));
    EXPECT_EQ(msg.message, plat::WM_USER + 9);
    ASSERT_TRUE(plat::PeekMessageW(&msg, nullptr, 0, 0, plat::PM_REMOVE));
    EXPECT_EQ(msg.message, plat::WM_USER + 5);
    EXPECT_EQ(msg.lParam, 2);
    ASSERT_TRUE(plat::PeekMessageW(&msg, nullptr, 0, 0, plat::PM_REMOVE));
    EXPECT_EQ(msg.message, plat::WM_USER + 9);
    EXPECT_FALSE(plat::PeekMessageW(&msg, nullptr, 0, 0, plat::PM_REMOVE));
    EXPECT_FALSE(plat::PostThreadMessageW(0x7FFFFFF0, plat::WM_USER, 0, 0));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_THREAD_ID);
}

}  // namespace
