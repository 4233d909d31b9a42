/*
 * Tests plat's low-memory allocator, which gives zeroed, 16-byte-aligned blocks lying wholly below
 * 4 GiB. Freed neighbouring blocks merge and are reused first fit. Pointers the allocator did not
 * give out are ignored. lowMemoryLiveBlocks counts the blocks still live. A last test covers the
 * conversions between a 32-bit LONG and an address.
 */
#include "platform/memory/low_memory.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

using plat::LONG;

std::uintptr_t bits(const void* at) {
    return reinterpret_cast<std::uintptr_t>(at);
}

TEST(LowMemory, BlocksAreZeroedAlignedAndBelowFourGigabytes) {
    const std::size_t before = plat::lowMemoryLiveBlocks();
    // Even size 0 gives a real block, which is counted as live and freed like any other.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{232}, std::size_t{70000}}) {
        SCOPED_TRACE(size);
        auto* block = static_cast<unsigned char*>(plat::lowMemoryAllocate(size));
        ASSERT_NE(block, nullptr);
        // The end of the block, and not only its start, must lie below 4 GiB.
        EXPECT_LT(bits(block) + size, 0x100000000u);
        EXPECT_EQ(bits(block) % 16, 0u);
        // A block may be rounded up, so lowMemorySize is at least the size asked for.
        EXPECT_GE(plat::lowMemorySize(block), size);
        EXPECT_EQ(std::vector<unsigned char>(block, block + size), std::vector<unsigned char>(size, 0));
        std::memset(block, 0xA5, size);
        EXPECT_EQ(plat::lowMemoryLiveBlocks(), before + 1);
        plat::lowMemoryFree(block);
        EXPECT_EQ(plat::lowMemoryLiveBlocks(), before);
    }
}

TEST(LowMemory, FreedNeighboursMergeAndReusedBlocksAreZeroedAgain) {
    void* a = plat::lowMemoryAllocate(4096);
    void* b = plat::lowMemoryAllocate(4096);
    void* c = plat::lowMemoryAllocate(4096);
    ASSERT_TRUE(a && b && c);
    std::memset(a, 0x5A, 4096);
    std::memset(b, 0x5A, 4096);
    // `b` is freed before `a`, so freeing `a` has to merge with the free range already on its
    // right.
    plat::lowMemoryFree(b);
    plat::lowMemoryFree(a);
    // First fit over the merged range: the new block starts where `a` was and spans `b` too.
    auto* merged = static_cast<unsigned char*>(plat::lowMemoryAllocate(8192));
    EXPECT_EQ(merged, a);
    EXPECT_EQ(std::vector<unsigned char>(merged, merged + 8192), std::vector<unsigned char>(8192, 0));
    plat::lowMemoryFree(merged);
    plat::lowMemoryFree(c);
}

TEST(LowMemory, TooLargeAndForeignBlocksAreRefused) {
    const std::size_t before = plat::lowMemoryLiveBlocks();
    // One byte more than kLowMemoryCapacity can never fit, so it is refused with null.
    EXPECT_EQ(plat::lowMemoryAllocate(plat::kLowMemoryCapacity + 1), nullptr);
    int onStack = 0;
    plat::lowMemoryFree(&onStack);  // not ours: ignored
    plat::lowMemoryFree(nullptr);
    EXPECT_EQ(plat::lowMemorySize(&onStack), 0u);
    void* block = plat::lowMemoryAllocate(64);
    EXPECT_EQ(plat::lowMemorySize(static_cast<char*>(block) + 16), 0u);  // inside a block is no block
    plat::lowMemoryFree(block);
    plat::lowMemoryFree(block);  // a second free finds nothing
    EXPECT_EQ(plat::lowMemoryLiveBlocks(), before);
}

TEST(LowMemory, ThreadsGetDistinctBlocks) {
    const std::size_t before = plat::lowMemoryLiveBlocks();
    constexpr int kThreads = 4, kBlocks = 500;
    std::vector<std::vector<void*>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kBlocks; ++i) {
                // i % 7 * 24 cycles the sizes 16, 40, 64, ..., 160. Every third block, i = 0, 3, 6
                // and so on, is freed at once, so allocations are mixed with frees.
                void* block = plat::lowMemoryAllocate(static_cast<std::size_t>(16 + i % 7 * 24));
                std::memset(block, t, 16);
                got[t].push_back(block);
                if (i % 3 == 0) {
                    plat::lowMemoryFree(got[t].back());
                    got[t].pop_back();
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    std::set<void*> distinct;
    for (const auto& list : got)
        for (void* block : list) {
            // A block handed to two threads at once would fail this insert.
            EXPECT_TRUE(distinct.insert(block).second);
            plat::lowMemoryFree(block);
        }
    EXPECT_EQ(plat::lowMemoryLiveBlocks(), before);
}

TEST(LowMemory, AddressValuesAreZeroExtended) {
    struct Case {
        LONG value;
        std::uintptr_t address;
    };
    // The LONG's bits become the address with no sign extension, so -1 maps to 0xFFFFFFFF, and
    // converting back gives the same LONG.
    constexpr Case kCases[] = {{0, 0},
                               {1, 1},
                               {0xFFFF, 0xFFFF},
                               {0x10000, 0x10000},
                               {static_cast<LONG>(0x80000000u), 0x80000000u},
                               {-1, 0xFFFFFFFFu}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.value);
        void* address = plat::addressFromValue32(c.value);
        EXPECT_EQ(bits(address), c.address);
        LONG back = 12345;
        EXPECT_TRUE(plat::valueFromAddress32(address, back));
        EXPECT_EQ(back, c.value);
    }
    LONG untouched = 7;
    // An address at or above 4 GiB has no 32-bit value, so the conversion fails and leaves the
    // output as it was.
    EXPECT_FALSE(plat::valueFromAddress32(reinterpret_cast<void*>(std::uintptr_t{1} << 32), untouched));
    EXPECT_EQ(untouched, 7);
}

}  // namespace
