#pragma once
#include "platform/base/export.h"

// Holds back the calls posted to a thread (postThreadCall) while the thread is in the middle of work that
// such a call must not interleave with, such as a transaction on a device: a pumping wait inside the work
// would otherwise run another client's call there, and that call could start work of its own in the middle.
// Posted messages and WM_QUIT are still delivered meanwhile, and the queue's readiness for a pumping wait
// counts only them, so a wait under the guard sleeps through a held call instead of waking for it.
//
// Scopes nest on a thread; the calls held run once the outermost scope has ended, in the order they were
// posted, inside the thread's next PeekMessageW or GetMessageW (a pumping wait included), never in the
// guard's destructor: the code that ends a scope may still be unwinding the work it guarded.
namespace plat {

class PLAT_API NestedCallGuard final {
  public:
    // Owner thread only: a guard is made and ended on the thread whose calls it holds.
    NestedCallGuard() noexcept;
    ~NestedCallGuard();
    NestedCallGuard(const NestedCallGuard&) = delete;
    NestedCallGuard& operator=(const NestedCallGuard&) = delete;
};

}  // namespace plat

namespace plat::detail {
// Whether a guard lives on the calling thread.
bool postedCallsHeld() noexcept;
}  // namespace plat::detail
