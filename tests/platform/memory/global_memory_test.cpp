/*
 * Tests plat's GlobalAlloc family, which hands out movable memory blocks through handles. A block
 * is reached only through GlobalLock, which keeps a lock count that GlobalUnlock lowers.
 * GlobalSize reports the block's size, GlobalFree releases it, and globalMemoryLiveHandles counts
 * the blocks still live. Bad handles are checked for the error they set, and threads are checked
 * for sharing the table.
 */
#include "platform/memory/global_memory.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/base/win32_error.h"

namespace {

using plat::FALSE;
using plat::HGLOBAL;
using plat::TRUE;

// The handle's numeric value, used to check its range and to name it in traces.
std::uintptr_t idOf(HGLOBAL memory) {
    return reinterpret_cast<std::uintptr_t>(memory);
}

TEST(GlobalMemory, BlockIsZeroedAndKeepsItsSizeAndAddress) {
    const std::size_t before = plat::globalMemoryLiveHandles();
    HGLOBAL memory = plat::GlobalAlloc(plat::GHND, 300);
    ASSERT_NE(memory, nullptr);
    EXPECT_NE(idOf(memory), 0u);
    // Handle values must fit in 32 bits.
    EXPECT_LE(idOf(memory), UINT32_MAX);
    EXPECT_EQ(plat::GlobalSize(memory), 300u);
    EXPECT_EQ(plat::globalMemoryLiveHandles(), before + 1);

    auto* bytes = static_cast<unsigned char*>(plat::GlobalLock(memory));
    ASSERT_NE(bytes, nullptr);
    // GHND memory starts zeroed.
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 300), std::vector<unsigned char>(300, 0));
    std::memset(bytes, 0xA5, 300);
    // A second lock gives the same address and raises the lock count to 2.
    EXPECT_EQ(plat::GlobalLock(memory), bytes);
    // The count goes from 2 to 1, so the block is still locked and the result is TRUE.
    EXPECT_EQ(plat::GlobalUnlock(memory), TRUE);
    plat::SetLastError(99);
    // When the count reaches 0 the result is FALSE, and the last error is cleared to 0 rather than
    // left at 99.
    EXPECT_EQ(plat::GlobalUnlock(memory), FALSE);
    EXPECT_EQ(plat::GetLastError(), 0u);
    // Unlocking a block whose count is already 0 sets ERROR_NOT_LOCKED.
    EXPECT_EQ(plat::GlobalUnlock(memory), FALSE);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_NOT_LOCKED);
    EXPECT_EQ(static_cast<unsigned char*>(plat::GlobalLock(memory))[299], 0xA5);
    EXPECT_EQ(plat::GlobalUnlock(memory), FALSE);

    // GlobalFree returns null on success and the handle itself on failure, as the next test
    // checks.
    EXPECT_EQ(plat::GlobalFree(memory), nullptr);
    EXPECT_EQ(plat::globalMemoryLiveHandles(), before);
}

TEST(GlobalMemory, SizeZeroMakesNoBlock) {
    const std::size_t before = plat::globalMemoryLiveHandles();
    EXPECT_EQ(plat::GlobalAlloc(plat::GHND, 0), nullptr);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(plat::globalMemoryLiveHandles(), before);
}

TEST(GlobalMemory, UnknownAndFreedHandlesAnswerInvalidHandle) {
    HGLOBAL freed = plat::GlobalAlloc(plat::GHND, 8);
    ASSERT_EQ(plat::GlobalFree(freed), nullptr);
    // Null, a freed handle, a value that fits in 32 bits but was never handed out, and one beyond
    // 32 bits must all be recognised as unknown.
    const HGLOBAL kBad[] = {nullptr, freed, reinterpret_cast<HGLOBAL>(std::uintptr_t{0xFFFFFFF0}),
                            reinterpret_cast<HGLOBAL>(std::uintptr_t{1} << 40)};
    for (HGLOBAL bad : kBad) {
        SCOPED_TRACE(testing::Message() << "handle " << idOf(bad));
        plat::SetLastError(0);
        EXPECT_EQ(plat::GlobalLock(bad), nullptr);
        EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);
        plat::SetLastError(0);
        EXPECT_EQ(plat::GlobalUnlock(bad), FALSE);
        EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);
        plat::SetLastError(0);
        EXPECT_EQ(plat::GlobalSize(bad), 0u);
        EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);
        plat::SetLastError(0);
        EXPECT_EQ(plat::GlobalFree(bad), bad);
        EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);
    }
}

// Four threads each allocate, lock, write, unlock and free 500 blocks at once. Every count returns
// to `before` only if no block is lost or counted twice.
TEST(GlobalMemory, ThreadsAllocateLockAndFreeTogether) {
    const std::size_t before = plat::globalMemoryLiveHandles();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) {
                HGLOBAL memory = plat::GlobalAlloc(plat::GHND, 16);
                auto* bytes = static_cast<unsigned char*>(plat::GlobalLock(memory));
                bytes[15] = static_cast<unsigned char>(t);
                plat::GlobalUnlock(memory);
                plat::GlobalFree(memory);
            }
        });
    }
    // A block handed from one thread to another reads what the first one wrote.
    HGLOBAL shared = plat::GlobalAlloc(plat::GHND, 4);
    // The writer runs and is joined before the main thread locks the block, so the main thread
    // reads what the writer stored.
    std::thread writer([shared] {
        *static_cast<std::uint32_t*>(plat::GlobalLock(shared)) = 0x01020304;
        plat::GlobalUnlock(shared);
    });
    writer.join();
    EXPECT_EQ(*static_cast<std::uint32_t*>(plat::GlobalLock(shared)), 0x01020304u);
    plat::GlobalUnlock(shared);
    plat::GlobalFree(shared);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(plat::globalMemoryLiveHandles(), before);
}

}  // namespace
