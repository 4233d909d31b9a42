#pragma once
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include "platform/base/mutex.h"
#include "platform/base/types.h"

// Runs incoming calls on an apartment thread. A call is posted to the thread (postThreadCall) and runs in
// its message loop or inside any pumping wait of the thread, so calls of other connections nest into a
// call that waits. A held-back call (one that waits for another client, as a lock request does) runs only
// when no other call runs on the thread, never nested in one; held-back calls run in arrival order and
// learn how long they were held. Calls posted while a NestedCallGuard lives on the thread wait for it.
namespace plat::detail {

class CallScheduler final : public std::enable_shared_from_this<CallScheduler> {
  public:
    using HeldCall = std::function<void(std::chrono::milliseconds heldBack)>;

    // The scheduler of the apartment thread `threadId`, made on first use. Any thread.
    static std::shared_ptr<CallScheduler> forThread(DWORD threadId);

    explicit CallScheduler(DWORD threadId) : thread_(threadId) {}

    // False when the thread has no queue. Any thread.
    bool post(std::function<void()> call);
    bool postHeldBack(HeldCall call);
    // True on the apartment thread.
    bool onThread() const;

  private:
    struct Held {
        std::chrono::steady_clock::time_point arrival;
        HeldCall call;
    };
    // Runs held calls while no call runs. Apartment thread only.
    void drain();

    const DWORD thread_;
    int running_ = 0;  // apartment thread only
    Mutex mutex_;
    std::deque<Held> held_ PLAT_GUARDED_BY(mutex_);
};

}  // namespace plat::detail
