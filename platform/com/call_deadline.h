#pragma once
#include <chrono>
#include <optional>
#include "platform/base/export.h"

// A time by which a client thread wants its calls to local servers answered. While a CallDeadline lives on
// a thread, each call that thread makes to another process (an activation, a method of a proxy) that has
// not been answered by that time ends with RPC_E_TIMEOUT, and so does an activation still waiting for its
// server to start; the connection of a call that timed out is ended, since its late reply could not be
// told from the next call's. A deadline made inside another keeps the earlier of the two. Owner thread
// only: make and destroy it on one thread, in nested order.
namespace plat {

class PLAT_API CallDeadline final {
  public:
    using Clock = std::chrono::steady_clock;

    explicit CallDeadline(Clock::time_point deadline) noexcept;
    ~CallDeadline();
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;

    // The calling thread's deadline; nothing while none is set. Any thread.
    static std::optional<Clock::time_point> current() noexcept;

  private:
    std::optional<Clock::time_point> previous_;
};

}  // namespace plat
