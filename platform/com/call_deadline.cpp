/*
 * Keeps each thread's deadline in a thread-local optional. Each CallDeadline saves the previous
 * value, installs the earlier of it and its own, and restores the saved value when destroyed.
 */
#include "platform/com/call_deadline.h"

#include <algorithm>

namespace plat {
namespace {

thread_local std::optional<CallDeadline::Clock::time_point> t_deadline;

}  // namespace

CallDeadline::CallDeadline(Clock::time_point deadline) noexcept : previous_(t_deadline) {
    t_deadline = previous_ ? std::min(*previous_, deadline) : deadline;
}

CallDeadline::~CallDeadline() {
    t_deadline = previous_;
}

std::optional<CallDeadline::Clock::time_point> CallDeadline::current() noexcept {
    return t_deadline;
}

}  // namespace plat
