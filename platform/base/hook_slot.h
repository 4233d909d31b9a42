#pragma once
#include <utility>
#include "platform/base/mutex.h"

namespace plat {

// One replaceable callback that tests install to read what a channel sends (debug output, message boxes,
// the event log). The hook is called with the slot's lock held, so calls never overlap and a hook being
// replaced is never running; a hook must not send to its own channel.
template <class Hook>
class HookSlot final {
  public:
    // Installs `hook` (an empty one removes it) and returns the previous one. Any thread.
    Hook exchange(Hook hook) {
        MutexLock lock(mutex_);
        return std::exchange(hook_, std::move(hook));
    }

    // Calls the hook when one is installed; false when none is. Any thread.
    template <class... Args>
    bool call(Args&&... args) {
        MutexLock lock(mutex_);
        if (!hook_) return false;
        hook_(std::forward<Args>(args)...);
        return true;
    }

  private:
    Mutex mutex_;
    Hook hook_ PLAT_GUARDED_BY(mutex_);
};

}  // namespace plat
