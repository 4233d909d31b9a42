/*
 * Checks that CoTaskMemAlloc, CoTaskMemRealloc and CoTaskMemFree take their blocks from the low
 * memory pool. The pool's addresses fit in 32 bits, and lowMemoryLiveBlocks counts its live
 * blocks.
 */
#include "platform/com/task_memory.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include "platform/memory/low_memory.h"

namespace {

using plat::LONG;

// True when valueFromAddress32 can hold the address as a 32-bit LONG.
bool fits32(const void* at) {
    LONG value = 0;
    return plat::valueFromAddress32(at, value);
}

TEST(TaskMemory, BlocksComeFromTheLowMemoryAndGoBackToIt) {
    const std::size_t before = plat::lowMemoryLiveBlocks();
    auto* block = static_cast<char*>(plat::CoTaskMemAlloc(10));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(fits32(block));
    EXPECT_EQ(plat::lowMemoryLiveBlocks(), before + 1);
    std::memcpy(block, "0123456789", 10);

    auto* grown = static_cast<char*>(plat::CoTaskMemRealloc(block, 5000));
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(fits32(grown));
    EXPECT_EQ(std::string(grown, 10), "0123456789");
    // Growing to 5000 bytes keeps one live block and the first 10 bytes, whether or not the block
    // moved.
    EXPECT_EQ(plat::lowMemoryLiveBlocks(), before + 1);

    // A failed growth leaves the block as it was.
    EXPECT_EQ(plat::CoTaskMemRealloc(grown, plat::kLowMemoryCapacity + 1), nullptr);
    EXPECT_EQ(std::string(grown, 10), "0123456789");
    plat::CoTaskMemFree(grown);
    EXPECT_EQ(plat::lowMemoryLiveBlocks(), before);

    // A zero-size request still gets a block, and reallocating null acts as a fresh allocation.
    void* empty = plat::CoTaskMemAlloc(0);
    EXPECT_NE(empty, nullptr);
    plat::CoTaskMemFree(empty);
    void* fresh = plat::CoTaskMemRealloc(nullptr, 8);
    EXPECT_TRUE(fits32(fresh));
    plat::CoTaskMemFree(fresh);
    plat::CoTaskMemFree(nullptr);
    EXPECT_EQ(plat::lowMemoryLiveBlocks(), before);
}

}  // namespace
