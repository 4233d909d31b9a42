#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "platform/base/hresult.h"
#include "platform/base/named_thread.h"
#include "platform/kernel/death_watcher.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/process.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"

namespace {

using plat::UniqueHandle;
using testing::Contains;
using testing::Not;

std::string readLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The names of this process's threads, as the kernel lists them.
std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec))
        names.push_back(readLine(task.path() / "comm"));
    return names;
}

// A joined thread leaves the task list a moment after its join returns: wait for that, with a bound that
// only keeps a broken test from hanging.
bool waitUntilNoThreadIsNamed(const std::string& name) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < bound) {
        const std::vector<std::string> names = threadNames();
        if (std::find(names.begin(), names.end(), name) == names.end()) return true;
        ::sched_yield();
    }
    return false;
}

struct SeenNames {
    std::string atStart, afterRename;
};

plat::DWORD namesItself(void* parameter) {
    auto* seen = static_cast<SeenNames*>(parameter);
    seen->atStart = readLine("/proc/thread-self/comm");
    plat::nameCurrentThread("kdx-test-names-and-more");
    seen->afterRename = readLine("/proc/thread-self/comm");
    return 0;
}

TEST(ThreadNames, APlatformThreadIsNamedUntilItsRoutineNamesItForItsWork) {
    SeenNames seen;
    const UniqueHandle thread(plat::CreateThread(nullptr, 0, &namesItself, &seen, 0, nullptr));
    ASSERT_TRUE(thread);
    ASSERT_EQ(plat::WaitForSingleObject(thread.get(), plat::INFINITE), plat::WAIT_OBJECT_0);
    EXPECT_EQ(seen.atStart, "kdx-thread");
    EXPECT_EQ(seen.afterRename, "kdx-test-names-");  // the kernel keeps 15 bytes
}

plat::DWORD waitsForEvent(void* parameter) {
    return plat::WaitForSingleObject(static_cast<plat::HANDLE>(parameter), plat::INFINITE);
}

TEST(ThreadNames, TheCreatorNamesAThreadByItsHandleCutToWhatTheKernelKeeps) {
    const UniqueHandle release(plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, nullptr));
    ASSERT_TRUE(release);
    const UniqueHandle thread(plat::CreateThread(nullptr, 0, &waitsForEvent, release.get(), 0, nullptr));
    ASSERT_TRUE(thread);

    EXPECT_EQ(plat::SetThreadDescription(thread.get(), u"kdx-scanner"), plat::S_OK);
    EXPECT_THAT(threadNames(), Contains("kdx-scanner"));
    EXPECT_EQ(plat::SetThreadDescription(thread.get(), u"kdx-shutdown-monitor"), plat::S_OK);
    EXPECT_THAT(threadNames(), Contains("kdx-shutdown-mo"));
    EXPECT_THAT(threadNames(), Not(Contains("kdx-scanner")));

    EXPECT_EQ(plat::SetThreadDescription(thread.get(), nullptr), plat::E_INVALIDARG);
    EXPECT_EQ(plat::SetThreadDescription(release.get(), u"kdx-event"), plat::HRESULT_FROM_WIN32(6));

    plat::SetEvent(release.get());
    ASSERT_EQ(plat::WaitForSingleObject(thread.get(), plat::INFINITE), plat::WAIT_OBJECT_0);
    // Its routine has returned, so the thread may be gone: it is not named any more.
    EXPECT_EQ(plat::SetThreadDescription(thread.get(), u"kdx-late"), plat::HRESULT_FROM_WIN32(6));
}

TEST(ThreadNames, ANameIsCutAtFifteenBytesNeverInsideACharacter) {
    const struct {
        std::string name, kept;
    } cases[] = {
        {"", ""},
        {"kdx-buttons", "kdx-buttons"},
        {"kdx-diagnostics", "kdx-diagnostics"},                      // exactly 15
        {"kdx-diagnostics-run", "kdx-diagnostics"},                  // cut
        {"kdx-scanner-\xc3\xa9t\xc3\xa9", "kdx-scanner-\xc3\xa9t"},  // the cut falls between characters
        {"kdx-scanner-ab\xc3\xa9", "kdx-scanner-ab"},                // a 2-byte character across the cut
        {"kdx-scanne\xe2\x82\xac\xe2\x82\xac", "kdx-scanne\xe2\x82\xac"},  // a 3-byte one across it
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::threadName(c.name), c.kept) << c.name;
}

// A wait on a process starts the watcher; after it is stopped the next wait starts it again.
TEST(DeathWatcher, RunsAsANamedThreadStopsWhenAskedAndStartsAgainForTheNextWait) {
    plat::Process child;
    ASSERT_EQ(plat::Process::start("/bin/sleep", {{"30"}}, child), 0);
    const UniqueHandle process(plat::OpenProcess(plat::SYNCHRONIZE, plat::FALSE, child.id()));
    ASSERT_TRUE(process);
    ASSERT_EQ(plat::WaitForSingleObject(process.get(), 1), plat::WAIT_TIMEOUT);
    EXPECT_THAT(threadNames(), Contains("kdx-death"));

    EXPECT_TRUE(plat::detail::DeathWatcher::instance().stop());
    EXPECT_TRUE(waitUntilNoThreadIsNamed("kdx-death"));
    EXPECT_TRUE(plat::detail::DeathWatcher::instance().stop());  // nothing left to stop

    // Only the watcher wakes a waiter when the child ends, so this wait ends only if it runs again.
    ASSERT_EQ(child.kill(SIGKILL), 0);
    EXPECT_EQ(plat::WaitForSingleObject(process.get(), 30000), plat::WAIT_OBJECT_0);
    EXPECT_THAT(threadNames(), Contains("kdx-death"));
}

}  // namespace
