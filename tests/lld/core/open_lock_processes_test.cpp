// Two processes on one simulated scanner: the lock of one keeps the other out until it unlocks or dies.
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include "lld/contract/result_codes.h"
#include "lld/core/scanner_lld.h"
#include "platform/devices/device_interface_path.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/wait.h"
#include "sim/scanner_usb.h"
#include "tests/testing/child_process.h"
#include "tests/testing/sim_daemon.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::ChildProcess;
using kdx::testing::tellParent;

const std::u16string kPath = plat::makeDeviceInterfacePath({sim::kVendorId, sim::kProductId, u"sim&1"});

DWORD Lock(CScannerLLD& lld, DWORD timeout) {
    return lld.LockScanner(&timeout, sizeof timeout);
}

// Waits for the parent's go-ahead: the named event `name`.
void AwaitParent(const std::string& name) {
    const std::u16string wide(name.begin(), name.end());
    const plat::UniqueHandle go(plat::CreateEventW(nullptr, FALSE, FALSE, wide.c_str()));
    plat::WaitForSingleObject(go.get(), 30000);
}

void Signal(const char16_t* name) {
    const plat::UniqueHandle go(plat::CreateEventW(nullptr, FALSE, FALSE, name));
    plat::SetEvent(go.get());
}

// Opens and locks, says so, and holds the lock until the parent signals "release".
int HoldLock(const std::vector<std::string>&) {
    CScannerLLD lld(kPath);
    const DWORD open = lld.OpenScanner();
    const DWORD lock = open ? open : Lock(lld, 0);
    tellParent("locked " + std::to_string(lock));
    AwaitParent("release");
    tellParent("unlocked " + std::to_string(lld.UnlockScanner()));
    return 0;
}

// Opens, then tries to lock each time the parent signals "try", with the time-out given.
int TryLock(const std::vector<std::string>& args) {
    CScannerLLD lld(kPath);
    tellParent("open " + std::to_string(lld.OpenScanner()));
    for (const std::string& timeout : args) {
        AwaitParent("try");
        tellParent("lock " + std::to_string(Lock(lld, static_cast<DWORD>(std::stoul(timeout)))));
    }
    return 0;
}

const bool kRoles =
    kdx::testing::registerChild("hold-lock", &HoldLock) && kdx::testing::registerChild("try-lock", &TryLock);

const std::string kInUse = std::to_string(ZRNLLD_ERR_IN_USE);

TEST(OpenLockProcesses, TheSecondLockWaitsForTheFirstUnlock) {
    kdx::testing::TempPrefix prefix;
    kdx::testing::SimDaemon daemon;
    ASSERT_TRUE(daemon.ready());
    ChildProcess other("try-lock", {"200", "5000"});
    ASSERT_EQ(other.readLine(), "open 0");

    CScannerLLD lld(kPath);
    ASSERT_EQ(lld.OpenScanner(), 0u);
    ASSERT_EQ(Lock(lld, 0), 0u);
    Signal(u"try");
    EXPECT_EQ(other.readLine(), "lock " + kInUse);
    Signal(u"try");
    EXPECT_EQ(lld.UnlockScanner(), 0u);
    EXPECT_EQ(other.readLine(), "lock 0");
    EXPECT_EQ(other.wait(), 0);
    // The other process's object closed with its exit: the lock is free.
    EXPECT_EQ(Lock(lld, 5000), 0u);
}

TEST(OpenLockProcesses, AProcessKilledWhileItHoldsTheLockDoesNotBlockTheDevice) {
    kdx::testing::TempPrefix prefix;
    kdx::testing::SimDaemon daemon;
    ASSERT_TRUE(daemon.ready());
    CScannerLLD lld(kPath);
    ASSERT_EQ(lld.OpenScanner(), 0u);

    ChildProcess holder("hold-lock", {});
    ASSERT_EQ(holder.readLine(), "locked 0");
    EXPECT_EQ(Lock(lld, 100), ZRNLLD_ERR_IN_USE);
    holder.kill();
    EXPECT_EQ(holder.wait(), 128 + 9);
    EXPECT_EQ(Lock(lld, 5000), 0u);
}

}  // namespace
