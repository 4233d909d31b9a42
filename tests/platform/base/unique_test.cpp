#include "platform/base/unique.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

std::vector<int> closed;

struct CountingTraits {
    static int invalid() noexcept { return -1; }
    static void close(int value) noexcept { closed.push_back(value); }
};
using Owner = plat::Unique<int, CountingTraits>;

// What a creator that hands its result out through a pointer does.
bool create(int value, int* result) {
    *result = value;
    return true;
}

TEST(Unique, OutClosesWhatWasHeldAndOwnsWhatTheCallWrites) {
    closed.clear();
    {
        Owner owner(3);
        int* slot = owner.out();
        EXPECT_EQ(closed, std::vector<int>{3});
        EXPECT_EQ(*slot, -1);  // a call that fails without writing leaves nothing owned
        EXPECT_FALSE(owner.valid());
        ASSERT_TRUE(create(7, owner.out()));
        EXPECT_EQ(owner.get(), 7);
        EXPECT_EQ(closed, std::vector<int>{3});  // an empty owner closes nothing
    }
    EXPECT_EQ(closed, (std::vector<int>{3, 7}));
}

}  // namespace
