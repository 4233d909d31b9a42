#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include "platform/base/mutex.h"
#include "platform/base/types.h"

// The calls inside one scanner object, and the work posted to it. The IZRNHAL calls of a scanner arrive on
// the service's apartment thread and nest: another client's call runs inside a pumping wait of this one,
// and may release this scanner or deliver an event to it. Work that must not run under a call of the
// scanner (its destruction, device, power and session events) is posted here; it runs on the apartment
// thread once no call is inside the scanner: at the end of the outermost call, or from the thread's queue
// when no call was inside.
class ScannerCalls final : public std::enable_shared_from_this<ScannerCalls> {
  public:
    // One call inside the scanner, for its scope. Apartment thread only.
    class [[nodiscard]] Scope final {
      public:
        explicit Scope(std::shared_ptr<ScannerCalls> calls);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        std::shared_ptr<ScannerCalls> calls_;
    };

    // The calls of a scanner served by the calling thread, which must have its message queue.
    static std::shared_ptr<ScannerCalls> ForCallingThread();

    explicit ScannerCalls(plat::DWORD apartmentThread) : apartment_(apartmentThread) {}

    // Apartment thread only.
    Scope Enter() { return Scope(shared_from_this()); }
    // Queues `work` for the apartment thread. False when that thread has no queue any more: nothing runs
    // the work then. Any thread.
    bool Post(std::function<void()> work);
    // Runs the queued work now, unless a call is inside the scanner: false then, and the work runs when the
    // outermost call ends. Apartment thread only.
    bool RunPending();
    // Whether a call is inside the scanner. Any thread; only the apartment thread's answer is current.
    bool InCall() const { return depth_.load() > 0; }
    plat::DWORD ApartmentThread() const { return apartment_; }

  private:
    const plat::DWORD apartment_;
    std::atomic<int> depth_{0};  // changed on the apartment thread only
    plat::Mutex mutex_;
    std::deque<std::function<void()>> pending_ PLAT_GUARDED_BY(mutex_);
};
