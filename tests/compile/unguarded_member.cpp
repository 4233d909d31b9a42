// Compiled, never run: the lint build must refuse a guarded member used without its lock, and accept the
// same code once the lock is taken (KDX_TAKE_LOCK), so the refusal is for the right reason.
#include "platform/base/mutex.h"

namespace {

class Counter final {
  public:
    void bump() {
#ifdef KDX_TAKE_LOCK
        plat::MutexLock lock(mutex_);
#endif
        ++count_;
    }

  private:
    plat::Mutex mutex_;
    int count_ PLAT_GUARDED_BY(mutex_) = 0;
};

}  // namespace

int main() {
    Counter counter;
    counter.bump();
    return 0;
}
