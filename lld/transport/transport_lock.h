#pragma once
#include <mutex>
#include <optional>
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

    void lock();
    void unlock();

  private:
    std::recursive_mutex mutex_;
    unsigned depth_ = 0;                         // guarded by mutex_
    std::optional<plat::NestedCallGuard> held_;  // guarded by mutex_: lives on the holder's thread
};
