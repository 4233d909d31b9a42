/*
 * Checks that a critical section counts its owner's repeated entries and refuses TryEnter from
 * other threads until every entry is left. Each probe runs on a fresh thread that is joined at
 * once, so ownership is always tried from outside the owning thread.
 */
#include "platform/kernel/critical_section.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using plat::TRUE;

TEST(CriticalSection, ReentersForItsOwnerAndExcludesOthers) {
    plat::CRITICAL_SECTION section;
    plat::InitializeCriticalSection(&section);
    plat::EnterCriticalSection(&section);
    plat::EnterCriticalSection(&section);  // the owner enters again
    plat::BOOL otherGotIt = TRUE;
    std::thread([&] { otherGotIt = plat::TryEnterCriticalSection(&section); }).join();
    EXPECT_FALSE(otherGotIt);
    plat::LeaveCriticalSection(&section);
    std::thread([&] { otherGotIt = plat::TryEnterCriticalSection(&section); }).join();
    EXPECT_FALSE(otherGotIt);  // still held once
    plat::LeaveCriticalSection(&section);
    std::thread([&] {
        otherGotIt = plat::TryEnterCriticalSection(&section);
        // Leaving again frees the section before DeleteCriticalSection runs.
        if (otherGotIt) plat::LeaveCriticalSection(&section);
    }).join();
    EXPECT_TRUE(otherGotIt);
    plat::DeleteCriticalSection(&section);
}

}  // namespace
