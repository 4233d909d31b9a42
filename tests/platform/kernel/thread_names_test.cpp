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
#include "platform/base/named_thread.h"
#include "platform/kernel/death_watcher.h"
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
