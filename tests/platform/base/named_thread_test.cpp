#include "platform/base/named_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <atomic>
#include <memory>
#include <string>

namespace {

// The name the kernel holds for the thread.
std::string nameOf(std::thread& thread) {
    char name[16] = {};
    if (::pthread_getname_np(thread.native_handle(), name, sizeof name) != 0) return "<unreadable>";
    return name;
}

TEST(StoppableThread, JoinsABodyThatReturnsAndLeavesOneThatDoesNotInTime) {
    std::atomic<bool> stop{false};
    plat::StoppableThread quick("kdx-test-quick", [&] { stop.wait(false); });
    stop = true;
    stop.notify_all();
    EXPECT_TRUE(quick.join(std::chrono::seconds(30)));

    // The body outlives the owner's wait; what it uses is its own.
    auto release = std::make_shared<std::atomic<bool>>(false);
    plat::StoppableThread stuck("kdx-test-stuck", [release] { release->wait(false); });
    EXPECT_FALSE(stuck.join(std::chrono::milliseconds(1)));
    EXPECT_TRUE(stuck.join(std::chrono::milliseconds(1)));  // left already: nothing to join
    *release = true;
    release->notify_all();
}

TEST(NamedThread, IsNamedBeforeItsStartReturns) {
    std::atomic<bool> stop{false};
    std::thread thread = plat::startNamedThread("kdx-test-started-late", [&] { stop.wait(false); });
    EXPECT_EQ(nameOf(thread), "kdx-test-starte");
    stop = true;
    stop.notify_all();
    thread.join();
}

}  // namespace
