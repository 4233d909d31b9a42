/*
 * Exercises DeviceList's handle table with stub driver objects. Add hands out a handle; Lock fills
 * a Lease and returns zero or an error code; Unlock and Close give the lease back. An unforced
 * Lock takes a busy mark, so a second unforced caller gets ZRNLLD_ERR_IN_USE but still receives
 * the object as an observer, while a forced Lock enters alongside the holder. Close unlinks the
 * entry at once but waits for forced holders before closing and destroying it. CloseAllAtExit
 * closes only idle entries and destroys none. The fixture resets the stub, so each test counts
 * only its own closes and destructions.
 */
#include "lld/api/device_list.h"

#include <gtest/gtest.h>
#include <future>
#include <thread>
#include "lld/contract/result_codes.h"
#include "tests/lld/api/stub_driver.h"

namespace {

constexpr char16_t kPath[] = u"\\\\?\\usb#vid_e9d2&pid_04e1#1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";

class DeviceListTest : public testing::Test {
  protected:
    DeviceListTest() { ResetStub(); }
    // Each call makes a fresh stub object for the same path and passes it to the list to keep.
    DeviceList::Handle add() { return list_.Add(CreateDriverObject(kPath)); }
    DeviceList list_;
};

TEST_F(DeviceListTest, HandlesAreNeverZeroNorReused) {
    const auto first = add();
    DeviceList::Lease lease;
    ASSERT_EQ(list_.Lock(first, false, lease), 0u);
    ASSERT_TRUE(list_.Close(lease));
    // This Add follows a Close, so a table that recycled the freed slot would hand back first
    // again; the checks below show it does not.
    const auto second = add();
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, first);
    EXPECT_EQ(list_.Lock(first, false, lease), ZRNLLD_ERR_INVALID_HANDLE);  // a stale handle reaches nothing
    EXPECT_EQ(list_.Lock(second, false, lease), 0u);
    list_.Unlock(lease);
}

TEST_F(DeviceListTest, BusyMarkCountsForcedHolders) {
    const auto h = add();
    DeviceList::Lease first, forced, other;
    ASSERT_EQ(list_.Lock(h, false, first), 0u);
    EXPECT_EQ(list_.Lock(h, false, other), ZRNLLD_ERR_IN_USE);
    EXPECT_TRUE(other.observer);  // refused, but its texts may still be read
    EXPECT_EQ(other.object, first.object);
    // A refused lease is still unlocked, and Unlock reports true because the entry is still open.
    EXPECT_TRUE(list_.Unlock(other));
    ASSERT_EQ(list_.Lock(h, true, forced), 0u);
    EXPECT_EQ(forced.object, first.object);
    EXPECT_TRUE(list_.Unlock(forced));
    EXPECT_EQ(list_.Lock(h, false, other), ZRNLLD_ERR_IN_USE);  // the first call still runs
    list_.Unlock(other);
    // Only once the unforced holder leaves does an unforced Lock succeed, because the forced
    // holder never took the busy mark.
    EXPECT_TRUE(list_.Unlock(first));
    EXPECT_EQ(list_.Lock(h, false, other), 0u);
    list_.Unlock(other);
}

TEST_F(DeviceListTest, CloseWaitsForAForcedCallAndNeverFreesUnderIt) {
    const auto h = add();
    DeviceList::Lease closing, forced;
    ASSERT_EQ(list_.Lock(h, false, closing), 0u);
    ASSERT_EQ(list_.Lock(h, true, forced), 0u);

    // Close runs on another thread because it blocks until the forced lease is given back.
    auto closed = std::async(std::launch::async, [&] { return list_.Close(closing); });
    // Count drops to zero as soon as Close has unlinked the entry, before it starts waiting.
    while (list_.Count() != 0)
        std::this_thread::yield();  // unlinked: no new call can enter
    DeviceList::Lease late;
    // Even a forced Lock cannot reach an unlinked entry.
    EXPECT_EQ(list_.Lock(h, true, late), ZRNLLD_ERR_INVALID_HANDLE);
    EXPECT_EQ(Stub().closed, 0);  // the forced call still uses the object
    EXPECT_EQ(Stub().destroyed, 0);
    EXPECT_FALSE(list_.Unlock(forced));  // it was closed meanwhile
    // Close returns only after the forced lease has left, and then it closes and destroys the
    // object once.
    EXPECT_TRUE(closed.get());
    EXPECT_EQ(Stub().closed, 1);
    EXPECT_EQ(Stub().destroyed, 1);
}

TEST_F(DeviceListTest, ExitClosesOnlyIdleDevicesAndDeletesNone) {
    const auto idle = add();
    const auto busy = add();
    DeviceList::Lease running;
    ASSERT_EQ(list_.Lock(busy, false, running), 0u);
    // The idle device is closed, and the busy one is only unlinked. Nothing is destroyed, and both
    // handles stop working.
    list_.CloseAllAtExit();
    EXPECT_EQ(list_.Count(), 0u);
    EXPECT_EQ(Stub().closed, 1);
    EXPECT_EQ(Stub().destroyed, 0);
    DeviceList::Lease none;
    EXPECT_EQ(list_.Lock(idle, false, none), ZRNLLD_ERR_INVALID_HANDLE);
    EXPECT_FALSE(list_.Unlock(running));
}

}  // namespace
