/*
 * Covers three platform shims. The debug-output hook receives each text unchanged and nothing for
 * a null string. The last-error value is per thread and starts at 0 in a new thread. Thread ids
 * differ between threads, and the main thread's id equals the process id.
 */
#include "platform/base/debug_output.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/base/process_ids.h"
#include "tests/testing/error_names.h"

namespace {

TEST(DebugOutput, HookReceivesExactText) {
    std::vector<std::u16string> seen;
    auto previous = plat::setDebugOutputHook([&](std::u16string_view t) { seen.emplace_back(t); });
    plat::OutputDebugStringW(u"line one\n");
    // A null string reaches no hook, so only one text is expected.
    plat::OutputDebugStringW(nullptr);
    // The previous hook is restored before the check, so a failing expectation cannot leave this
    // test's hook installed.
    plat::setDebugOutputHook(std::move(previous));
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"line one\n"}));
}

TEST(LastError, IsPerThread) {
    plat::SetLastError(5);
    plat::DWORD other = 1;
    std::thread([&] {
        other = plat::GetLastError();
        plat::SetLastError(6);
    }).join();
    // The new thread sees 0, not the 5 set on the main thread.
    EXPECT_EQ(other, 0u);
    // The 6 set in the other thread does not leak back. The main thread's 5 is matched by name as
    // `ERROR_ACCESS_DENIED`.
    EXPECT_THAT(plat::GetLastError(), kdx::testing::IsError(plat::ERROR_ACCESS_DENIED));
}

TEST(ProcessIds, ThreadIdsDifferAcrossThreads) {
    plat::DWORD other = 0;
    std::thread([&] { other = plat::GetCurrentThreadId(); }).join();
    EXPECT_NE(other, plat::GetCurrentThreadId());
    EXPECT_EQ(plat::GetCurrentThreadId(), plat::GetCurrentProcessId());  // the main thread's id is the pid
}

}  // namespace
