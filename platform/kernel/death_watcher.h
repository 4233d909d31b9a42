#pragma once
#include <cstdint>
#include <vector>
#include "platform/base/export.h"
#include "platform/kernel/kernel_object.h"

namespace plat::detail {

// One thread per process, "kdx-death", that watches process descriptors (pidfds) for waiters: the processes
// behind process handles and the listed takers of tokens. When a watched process ends it bumps its futex
// word, which every such waiter sleeps on besides its objects' words; the waiter then tests its objects
// again. The thread starts with the first registration and is stopped and joined when this library unloads
// or the process exits normally; the watcher itself is never destroyed, so a waiter that is still sleeping
// then keeps valid memory (it is woken only by its objects from then on).
class PLAT_API DeathWatcher final {
  public:
    static DeathWatcher& instance();

    FutexWord futex() noexcept { return {&deaths_, false}; }
    // Watches the descriptors (taking them over) until remove(); returns the registration. Starts the
    // thread when it does not run. Any thread.
    std::uint64_t add(std::vector<UniquePidfd> pidfds);
    void remove(std::uint64_t registration);
    // Ends the thread and joins it, waiting a bounded time; a later add() starts a new one. True when no
    // thread is left running. Any thread but the watcher's.
    bool stop();

  private:
    DeathWatcher();
    void run(std::uint64_t generation);
    void wake() noexcept;

    struct Registration;
    struct State;
    State* state_;
    std::atomic<std::uint32_t> deaths_{0};
};

}  // namespace plat::detail
