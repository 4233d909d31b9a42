#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include "platform/base/thread_annotations.h"

// The platform's and the suite's in-process locks, annotated so the lint build checks every guarded
// member. Not recursive: a thread that locks a Mutex it holds deadlocks (the suite's recursive critical
// sections are kernel objects of their own).
namespace plat {

class PLAT_CAPABILITY("mutex") Mutex final {
  public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() PLAT_ACQUIRE() { mutex_.lock(); }
    void unlock() PLAT_RELEASE() { mutex_.unlock(); }
    [[nodiscard]] bool try_lock() PLAT_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

  private:
    friend class CondVar;
    std::mutex mutex_;
};

// Holds a Mutex for its scope; unlock() and lock() let a scope give the lock up around a call that must
// run without it (a callback, a join) and take it again.
class PLAT_SCOPED_CAPABILITY MutexLock final {
  public:
    explicit MutexLock(Mutex& mutex) PLAT_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() PLAT_RELEASE() {
        if (held_) mutex_.unlock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void unlock() PLAT_RELEASE() {
        mutex_.unlock();
        held_ = false;
    }
    void lock() PLAT_ACQUIRE() {
        mutex_.lock();
        held_ = true;
    }

  private:
    friend class CondVar;
    Mutex& mutex_;
    bool held_ = true;
};

// A condition variable over a MutexLock. The caller loops on its own condition, so the analysis sees
// every guarded read under the lock:
//     MutexLock lock(mutex_);
//     while (!ready_) changed_.wait(lock);
class CondVar final {
  public:
    void notifyOne() noexcept { cv_.notify_one(); }
    void notifyAll() noexcept { cv_.notify_all(); }

    // Gives the lock up while it waits and holds it again when it returns; spurious returns happen.
    void wait(MutexLock& lock) PLAT_NO_THREAD_SAFETY_ANALYSIS {
        std::unique_lock<std::mutex> native(lock.mutex_.mutex_, std::adopt_lock);
        cv_.wait(native);
        native.release();
    }

    // As wait, until the deadline on the monotonic clock; false once it has passed.
    bool waitUntil(MutexLock& lock,
                   std::chrono::steady_clock::time_point deadline) PLAT_NO_THREAD_SAFETY_ANALYSIS {
        std::unique_lock<std::mutex> native(lock.mutex_.mutex_, std::adopt_lock);
        const bool signalled = cv_.wait_until(native, deadline) == std::cv_status::no_timeout;
        native.release();
        return signalled;
    }

  private:
    std::condition_variable cv_;
};

}  // namespace plat
