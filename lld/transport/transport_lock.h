#pragma once
#include <mutex>
#include <optional>
#include "platform/base/thread_annotations.h"
#include "platform/kernel/nested_call_guard.h"

// The lock of the device transactions: one transaction at a time, re-entered by the thread that holds it.
// Its holder also holds back the calls posted to its thread (plat::NestedCallGuard) from the outermost
// lock to the last unlock, so that a pumping wait inside the transaction (the USB waits pump) never runs
// a call that would start a second transaction on the wire inside the first. Waits outside it, such as
// the lock wait on the device semaphore, still run those calls. Any thread.
class TransportLock final {
  public:
    TransportLock() = default;
    TransportLock(const TransportLock&) = delete;
    TransportLock& operator=(const TransportLock&) = delete;

    void lock() PLAT_ACQUIRE(mutex_);
    void unlock() PLAT_RELEASE(mutex_);

  private:
    // The analysis sees one acquire per lock() and one release per unlock(); the re-entry is the
    // recursive mutex's own.
    class PLAT_CAPABILITY("mutex") Recursive final {
      public:
        void lock() PLAT_ACQUIRE() { mutex_.lock(); }
        void unlock() PLAT_RELEASE() { mutex_.unlock(); }

      private:
        std::recursive_mutex mutex_;
    };

    Recursive mutex_;
    unsigned depth_ PLAT_GUARDED_BY(mutex_) = 0;
    std::optional<plat::NestedCallGuard> held_ PLAT_GUARDED_BY(mutex_);  // lives on the holder's thread
};
