#pragma once
#include <cstdint>
#include <vector>
#include "platform/kernel/kernel_object.h"

namespace plat::detail {

// One thread per process that watches process descriptors (pidfds) for waiters: the processes behind
// process handles and the listed takers of tokens. When a watched process ends it bumps its futex word, which
// every such waiter sleeps on besides its objects' words; the waiter then tests its objects again. Started by
// the first registration; never stopped (it ends with the process).
class DeathWatcher final {
  public:
    static DeathWatcher& instance();

    FutexWord futex() noexcept { return {&deaths_, false}; }
    // Watches the descriptors (taking them over) until remove(); returns the registration. Any thread.
    std::uint64_t add(std::vector<UniquePidfd> pidfds);
    void remove(std::uint64_t registration);

  private:
    DeathWatcher();
    void run();

    struct Registration;
    struct State;
    State* state_;
    std::atomic<std::uint32_t> deaths_{0};
};

}  // namespace plat::detail
