#include "platform/kernel/nested_call_guard.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>
#include "platform/base/process_ids.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/message_queue.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"

namespace {

using plat::DWORD;
using plat::FALSE;
using plat::TRUE;
using plat::UniqueHandle;

// What a pump of the calling thread takes now: the messages, in order, while the posted calls it may run
// record themselves in `ran`.
std::vector<plat::UINT> pumpNow() {
    std::vector<plat::UINT> taken;
    plat::MSG m;
    while (plat::PeekMessageW(&m, nullptr, 0, 0, plat::PM_REMOVE))
        taken.push_back(m.message);
    return taken;
}

bool inputWaiting() {
    return plat::MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, plat::QS_ALLINPUT) == plat::WAIT_OBJECT_0;
}

DWORD messageLoop(void*) {
    plat::MSG m;
    while (plat::GetMessageW(&m, nullptr, 0, 0) > 0) {
    }
    return 0;
}

TEST(NestedCallGuard, HoldsCallsButNotMessagesUntilTheOutermostScopeEndsThenTheNextPumpRunsThemInOrder) {
    plat::detail::ensureMessageQueue();
    const DWORD self = plat::GetCurrentThreadId();
    std::vector<int> ran;
    auto post = [&](int n) { ASSERT_TRUE(plat::postThreadCall(self, [&ran, n] { ran.push_back(n); })); };

    std::optional<plat::NestedCallGuard> outer(std::in_place);
    post(1);
    {
        plat::NestedCallGuard inner;
        post(2);
        ASSERT_TRUE(plat::PostThreadMessageW(self, plat::WM_USER + 1, 0, 0));
        plat::PostQuitMessage(5);
        EXPECT_TRUE(inputWaiting());
        plat::MSG m;
        ASSERT_TRUE(plat::PeekMessageW(&m, nullptr, 0, 0, plat::PM_REMOVE));
        EXPECT_EQ(m.message, plat::WM_USER + 1);
        ASSERT_TRUE(plat::PeekMessageW(&m, nullptr, 0, 0, plat::PM_REMOVE));
        EXPECT_EQ(m.message, plat::WM_QUIT);
        EXPECT_EQ(m.wParam, 5u);
        // Only held calls are left: no input for a pumping wait, so it sleeps instead of waking for them.
        EXPECT_FALSE(inputWaiting());
        EXPECT_TRUE(pumpNow().empty());
    }
    // The inner scope has ended, the outer one still holds.
    EXPECT_FALSE(inputWaiting());
    EXPECT_TRUE(pumpNow().empty());

    // Another thread's calls are its own: they run while this thread holds its calls back.
    UniqueHandle done(plat::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    DWORD id = 0;
    UniqueHandle loop(plat::CreateThread(nullptr, 0, messageLoop, nullptr, 0, &id));
    ASSERT_TRUE(plat::postThreadCall(id, [&] { plat::SetEvent(done.get()); }));
    EXPECT_EQ(plat::WaitForSingleObject(done.get(), plat::INFINITE), plat::WAIT_OBJECT_0);
    plat::PostThreadMessageW(id, plat::WM_QUIT, 0, 0);
    EXPECT_EQ(plat::WaitForSingleObject(loop.get(), plat::INFINITE), plat::WAIT_OBJECT_0);

    outer.reset();
    EXPECT_TRUE(ran.empty());  // not in the guard's destructor
    post(3);
    EXPECT_TRUE(inputWaiting());
    EXPECT_TRUE(pumpNow().empty());
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

}  // namespace
