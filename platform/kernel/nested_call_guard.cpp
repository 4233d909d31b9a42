/*
 * Keeps a per-thread count of live guards: each constructor adds one, each destructor takes one
 * away, and any nonzero count holds posted calls.
 */
#include "platform/kernel/nested_call_guard.h"

namespace plat {
namespace {

thread_local unsigned t_depth = 0;

}  // namespace

NestedCallGuard::NestedCallGuard() noexcept {
    ++t_depth;
}

NestedCallGuard::~NestedCallGuard() {
    --t_depth;
}

}  // namespace plat

namespace plat::detail {

bool postedCallsHeld() noexcept {
    // Nested scopes raise the count past one, so only the outermost guard's destructor brings it
    // back to zero and releases the held calls.
    return t_depth != 0;
}

}  // namespace plat::detail
