/*
 * Tests named events and semaphores shared between the test and children running
 * kKernelObjectCommands, and process handles opened on those children. Every test first creates a
 * TempPrefix, and named objects get files in its objects folder, as the last test checks. A child
 * that must hold something before the test continues sets the Global\Ready event. waitReady waits
 * on that event together with the child's process, so a child that ends early fails the test
 * instead of hanging it. Results come back as child exit codes: 0 for success, 1 for a timed-out
 * wait, an error code, or 128 plus the signal for a killed child.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <thread>
#include "platform/base/last_error.h"
#include "platform/base/win32_error.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/process.h"
#include "platform/kernel/wait.h"
#include "tests/platform/kernel/kernel_object_commands.h"
#include "tests/testing/child_process.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::ChildProcess;
using kdx::testing::kKernelObjectCommands;
using kdx::testing::TempPrefix;
using plat::FALSE;
using plat::HANDLE;
using plat::TRUE;
using plat::UniqueHandle;

// An event the child sets once it holds what it was told to take.
UniqueHandle readyEvent() {
    // Manual reset and initially clear, so once the child sets it the test's wait sees it however
    // late it arrives.
    return UniqueHandle(plat::CreateEventW(nullptr, TRUE, FALSE, u"Global\\Ready"));
}

void waitReady(const UniqueHandle& ready, const ChildProcess& child) {
    // The process handle becomes signalled when the child ends. With waitAll FALSE, WAIT_OBJECT_0
    // means ready came first, and index 1 means the child ended before setting it.
    UniqueHandle process(plat::OpenProcess(plat::SYNCHRONIZE, FALSE, static_cast<plat::DWORD>(child.pid())));
    const plat::HANDLE both[] = {ready.get(), process.get()};
    ASSERT_EQ(plat::WaitForMultipleObjects(2, both, FALSE, plat::INFINITE), plat::WAIT_OBJECT_0)
        << "the child ended early";
}

TEST(CrossProcess, EventSetInOneProcessWakesAWaiterInAnother) {
    TempPrefix prefix;
    UniqueHandle event(plat::CreateEventW(nullptr, TRUE, FALSE, u"Global\\Shared"));
    // The waiter opens the name with a different prefix and the setter with none. The expectations
    // hold only if all three names reach the one event the test created.
    ChildProcess waiter(kKernelObjectCommands, {"wait", "Local\\Shared", "4294967295"});
    ChildProcess setter(kKernelObjectCommands, {"set", "Shared"});
    EXPECT_EQ(setter.wait(), 0);
    EXPECT_EQ(waiter.wait(), 0);
    EXPECT_EQ(plat::WaitForSingleObject(event.get(), 0), plat::WAIT_OBJECT_0);  // manual reset: still set
}

TEST(CrossProcess, AnAutoResetSignalIsConsumedOnce) {
    TempPrefix prefix;
    // Auto-reset and initially set: the first child's zero-timeout wait consumes the signal. The
    // second child then times out and exits 1, and the test's own check also times out.
    UniqueHandle event(plat::CreateEventW(nullptr, FALSE, TRUE, u"Once"));
    ChildProcess first(kKernelObjectCommands, {"wait", "Once", "0"});
    EXPECT_EQ(first.wait(), 0);
    ChildProcess second(kKernelObjectCommands, {"wait", "Once", "0"});
    EXPECT_EQ(second.wait(), 1);
    EXPECT_EQ(plat::WaitForSingleObject(event.get(), 0), plat::WAIT_TIMEOUT);
}

TEST(CrossProcess, ASemaphoreIsSharedByTwoProcesses) {
    TempPrefix prefix;
    // Count 1 of a maximum of 1, taken by the test at once. The busy child's zero-timeout wait
    // therefore fails with exit 1.
    UniqueHandle semaphore(plat::CreateSemaphoreW(nullptr, 1, 1, u"Global\\KDXLLD_5&1a2b3c&0&2"));
    ASSERT_EQ(plat::WaitForSingleObject(semaphore.get(), 0), plat::WAIT_OBJECT_0);
    ChildProcess busy(kKernelObjectCommands, {"wait-semaphore", "KDXLLD_5&1a2b3c&0&2", "0"});
    EXPECT_EQ(busy.wait(), 1);
    // This child blocks until the release below hands it the only count, so afterwards the test
    // finds none left.
    ChildProcess blocked(kKernelObjectCommands, {"wait-semaphore", "KDXLLD_5&1a2b3c&0&2", "4294967295"});
    ASSERT_TRUE(plat::ReleaseSemaphore(semaphore.get(), 1, nullptr));
    EXPECT_EQ(blocked.wait(), 0);
    EXPECT_EQ(plat::WaitForSingleObject(semaphore.get(), 0), plat::WAIT_TIMEOUT);  // the child took it
}

TEST(CrossProcess, ANameWhoseOnlyHolderIsKilledIsGone) {
    TempPrefix prefix;
    UniqueHandle ready = readyEvent();
    ChildProcess holder(kKernelObjectCommands,
                        {"hold", "Global\\ZRN_VID_E9D2_PID_04E1#5_1A2B3C_0_2_ON", "Global\\Ready"});
    // Returns only after the holder has created the named event, so the open below can find it.
    waitReady(ready, holder);
    {
        UniqueHandle present(
            plat::OpenEventW(plat::SYNCHRONIZE, FALSE, u"Global\\ZRN_VID_E9D2_PID_04E1#5_1A2B3C_0_2_ON"));
        EXPECT_TRUE(present);
    }
    // A killed holder never closes its handle itself, yet the name is expected to disappear with
    // its only holder.
    holder.kill();
    ASSERT_EQ(holder.wait(), 128 + SIGKILL);
    UniqueHandle gone(
        plat::OpenEventW(plat::SYNCHRONIZE, FALSE, u"Global\\ZRN_VID_E9D2_PID_04E1#5_1A2B3C_0_2_ON"));
    EXPECT_FALSE(gone);
    // The failed open must also set the error to file-not-found, not merely return an empty
    // handle.
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_FILE_NOT_FOUND);
}

TEST(CrossProcess, AnEndedProcessIsSignalledEvenBeforeItIsReaped) {
    TempPrefix prefix;
    UniqueHandle ready = readyEvent();
    ChildProcess holder(kKernelObjectCommands, {"hold", "Anything", "Global\\Ready"});
    waitReady(ready, holder);
    UniqueHandle process(plat::OpenProcess(plat::SYNCHRONIZE, FALSE, static_cast<plat::DWORD>(holder.pid())));
    // A zero-timeout wait on a live process times out, and its exit code reads STILL_ACTIVE until
    // it ends.
    EXPECT_EQ(plat::WaitForSingleObject(process.get(), 0), plat::WAIT_TIMEOUT);
    plat::DWORD code = 0;
    ASSERT_TRUE(plat::GetExitCodeProcess(process.get(), &code));
    EXPECT_EQ(code, plat::STILL_ACTIVE);
    holder.kill();
    // Not reaped yet: a zombie counts as ended.
    EXPECT_EQ(plat::WaitForSingleObject(process.get(), plat::INFINITE), plat::WAIT_OBJECT_0);
    ASSERT_TRUE(plat::GetExitCodeProcess(process.get(), &code));
    // The process handle reports a signal death as 128 plus the signal, the same value
    // ChildProcess::wait returns.
    EXPECT_EQ(code, 128u + SIGKILL);
    EXPECT_EQ(holder.wait(), 128 + SIGKILL);
}

// The token is taken by a child that is then killed; the test's own wait gets it back.
void expectTokenGivenBack(const char* takeCommand, plat::HANDLE token, const char* name,
                          bool waitWhileKilled) {
    // By the time ready is set the taker holds the token, so the test's zero-timeout wait below
    // must fail.
    UniqueHandle ready = readyEvent();
    ChildProcess taker(kKernelObjectCommands, {takeCommand, name, "Global\\Ready"});
    waitReady(ready, taker);
    EXPECT_EQ(plat::WaitForSingleObject(token, 0), plat::WAIT_TIMEOUT);
    if (waitWhileKilled) {
        // Already blocked when the taker dies: the death wakes the wait.
        UniqueHandle waiting(plat::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        plat::DWORD result = 0;
        // The waiter sets waiting right before its blocking wait, and the main thread kills the
        // taker only after seeing that event.
        std::thread waiter([&] {
            plat::SetEvent(waiting.get());
            result = plat::WaitForSingleObject(token, plat::INFINITE);
        });
        plat::WaitForSingleObject(waiting.get(), plat::INFINITE);
        taker.kill();
        waiter.join();
        EXPECT_EQ(result, plat::WAIT_OBJECT_0);
    } else {
        taker.kill();
        // Reaping the killed taker first means its death has happened before the zero-timeout
        // check.
        ASSERT_EQ(taker.wait(), 128 + SIGKILL);
        EXPECT_EQ(plat::WaitForSingleObject(token, 0), plat::WAIT_OBJECT_0);
    }
    EXPECT_EQ(plat::WaitForSingleObject(token, 0), plat::WAIT_TIMEOUT);  // given back once, not twice
}

TEST(CrossProcess, ATokenWhoseTakerIsKilledIsGivenBack) {
    TempPrefix prefix;
    // The attributes grant others wait and modify rights. Their last field, TRUE, marks handles as
    // inheritable.
    const plat::ObjectSecurity everyone = plat::ObjectSecurity::othersMayWaitAndModify();
    const plat::SECURITY_ATTRIBUTES attributes{sizeof(plat::SECURITY_ATTRIBUTES), &everyone, TRUE};
    for (bool waitWhileKilled : {false, true}) {
        SCOPED_TRACE(waitWhileKilled ? "waiting when killed" : "waiting after");
        // Initially set and created with CREATE_KERNEL_TOKEN. The helper expects a killed taker's
        // hold to come back to the test.
        UniqueHandle event(plat::CreateEventExW(&attributes, u"Global\\Token",
                                                plat::CREATE_EVENT_INITIAL_SET | plat::CREATE_KERNEL_TOKEN,
                                                plat::EVENT_ALL_ACCESS));
        ASSERT_TRUE(event);
        expectTokenGivenBack("take", event.get(), "Global\\Token", waitWhileKilled);
        // Repeats the same check with a one-count semaphore serving as the token.
        UniqueHandle semaphore(plat::CreateSemaphoreExW(
            &attributes, 1, 1, u"Global\\KDXLLD_X", plat::CREATE_KERNEL_TOKEN, plat::SEMAPHORE_ALL_ACCESS));
        ASSERT_TRUE(semaphore);
        expectTokenGivenBack("take-semaphore", semaphore.get(), "Global\\KDXLLD_X", waitWhileKilled);
    }
}

TEST(CrossProcess, WithoutTheTokenFlagAKilledTakerKeepsWhatItTook) {
    TempPrefix prefix;
    // Without the token flag, the count taken by the killed child is not returned, so even a 20 ms
    // wait times out.
    UniqueHandle semaphore(plat::CreateSemaphoreW(nullptr, 1, 1, u"Plain"));
    UniqueHandle ready = readyEvent();
    ChildProcess taker(kKernelObjectCommands, {"take-semaphore", "Plain", "Global\\Ready"});
    waitReady(ready, taker);
    taker.kill();
    ASSERT_EQ(taker.wait(), 128 + SIGKILL);
    EXPECT_EQ(plat::WaitForSingleObject(semaphore.get(), 20), plat::WAIT_TIMEOUT);
}

TEST(CrossProcess, OpenExistingOfANeverCreatedNameAndASynchroniseOnlyOpener) {
    TempPrefix prefix;
    // Opening a name nobody created makes the child exit with ERROR_FILE_NOT_FOUND as its code.
    ChildProcess missing(kKernelObjectCommands, {"open-full", "Global\\Never"});
    EXPECT_EQ(missing.wait(), static_cast<int>(plat::ERROR_FILE_NOT_FOUND));
    UniqueHandle event(plat::CreateEventW(nullptr, TRUE, FALSE, u"Global\\WaitOnly"));
    // The child exits with ERROR_ACCESS_DENIED and the event stays clear afterwards, so try-set
    // could neither open WaitOnly to modify it nor set it.
    ChildProcess setter(kKernelObjectCommands, {"try-set", "WaitOnly"});
    EXPECT_EQ(setter.wait(), static_cast<int>(plat::ERROR_ACCESS_DENIED));
    EXPECT_EQ(plat::WaitForSingleObject(event.get(), 0), plat::WAIT_TIMEOUT);
}

// Only the prefix's account reaches its objects: even with the prefix opened to another account, and
// whatever the creator granted others, that account opens nothing and plants nothing.
TEST(CrossProcess, AnotherAccountReachesNoObject) {
    // Running a child under another account needs root, so without root the test is skipped.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child under another account";
    TempPrefix prefix;
    // Mode 0711 lets other accounts traverse the prefix root, so any refusal below cannot come
    // from the root's own mode.
    ASSERT_EQ(::chmod(prefix.root().c_str(), 0711), 0);
    const plat::ObjectSecurity waitOnly = plat::ObjectSecurity::othersMayWait();
    const plat::SECURITY_ATTRIBUTES attributes{sizeof(plat::SECURITY_ATTRIBUTES), &waitOnly, TRUE};
    // Present grants others wait rights, and Private uses default security. Both are manual reset
    // and start set, so only access can stop a wait on them.
    UniqueHandle present(plat::CreateEventW(&attributes, TRUE, TRUE, u"Global\\Present"));
    UniqueHandle privateEvent(plat::CreateEventW(nullptr, TRUE, TRUE, u"Global\\Private"));
    ASSERT_TRUE(present);
    struct stat folder {};
    ASSERT_EQ(::stat((prefix.root() / "objects").c_str(), &folder), 0);
    // The objects folder must be owner-only, and each object file 0600, whatever the creator
    // granted others.
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    for (const auto& entry : std::filesystem::directory_iterator(prefix.root() / "objects")) {
        SCOPED_TRACE(entry.path().string());
        struct stat file {};
        ASSERT_EQ(::stat(entry.path().c_str(), &file), 0);
        EXPECT_EQ(file.st_mode & 07777, 0600u);
    }
    // The account id that the as-user command runs each child under.
    const std::string nobody = "65534";
    struct Case {
        const char* command;
        const char* name;
        int expected;
    };
    // try-set and wait are expected to end with this code, which differs from the plain
    // ERROR_ACCESS_DENIED that open-full and hold report.
    const int refusedOpen = 200 + static_cast<int>(plat::ERROR_ACCESS_DENIED);
    const Case cases[] = {
        {"open-full", "Present", static_cast<int>(plat::ERROR_ACCESS_DENIED)},
        {"try-set", "Present", refusedOpen},
        {"wait", "Present", refusedOpen},  // (wait <name> 0)
        {"open-full", "Private", static_cast<int>(plat::ERROR_ACCESS_DENIED)},
        {"hold", "Planted", static_cast<int>(plat::ERROR_ACCESS_DENIED)},
    };
    // Each case runs as the other account. The hold case on a new name shows that account cannot
    // create an object in the prefix either.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << " " << c.name);
        // The trailing "0" goes to every command; for wait it is the timeout.
        ChildProcess child(kKernelObjectCommands, {"as-user", nobody, c.command, c.name, "0"});
        EXPECT_EQ(child.wait(), c.expected);
    }
}

}  // namespace
