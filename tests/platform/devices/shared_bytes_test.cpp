#include "platform/devices/shared_bytes.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A part is always inside what there is, whatever the caller asks for: the simulator cuts READs from a
// page with offsets and lengths the host chose.
TEST(SharedBytes, APartIsClampedToTheBytesThereAre) {
    const plat::SharedBytes all(Bytes{1, 2, 3, 4, 5});
    struct Case {
        std::size_t offset, count;
        Bytes expected;
    };
    const Case cases[] = {
        {0, 5, {1, 2, 3, 4, 5}}, {1, 2, {2, 3}}, {3, 100, {4, 5}}, {5, 1, {}}, {9, 9, {}}, {0, 0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset=" << c.offset << " count=" << c.count);
        EXPECT_EQ(all.part(c.offset, c.count).toVector(), c.expected);
    }
    EXPECT_EQ(all.first(2).toVector(), (Bytes{1, 2}));
    EXPECT_EQ(all.first(9).toVector(), (Bytes{1, 2, 3, 4, 5}));
}

// Handing bytes on moves no byte: the vector taken over and every part of it are the same memory, and it
// lives as long as the last holder, not as long as the first.
TEST(SharedBytes, PartsShareTheBufferAndKeepItAlive) {
    Bytes page(1000, 0x5A);
    const std::uint8_t* where = page.data();
    plat::SharedBytes part;
    {
        const plat::SharedBytes whole(std::move(page));
        EXPECT_EQ(whole.data(), where);
        part = whole.part(100, 10);
    }
    EXPECT_EQ(part.data(), where + 100);
    EXPECT_EQ(part.toVector(), Bytes(10, 0x5A));
}

}  // namespace
