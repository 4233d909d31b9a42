/*
 * Counts the nesting of calls into a scanner with an atomic depth and keeps posted work in a
 * mutex-guarded queue, drained on the apartment thread.
 */
#include "hal/scanner/scanner_calls.h"

#include "platform/base/process_ids.h"
#include "platform/kernel/message_queue.h"

ScannerCalls::Scope::Scope(std::shared_ptr<ScannerCalls> calls) : calls_(std::move(calls)) {
    ++calls_->depth_;
}

ScannerCalls::Scope::~Scope() {
    // Only the outermost scope's end drains the queue.
    if (--calls_->depth_ == 0) calls_->RunPending();
}

std::shared_ptr<ScannerCalls> ScannerCalls::ForCallingThread() {
    return std::make_shared<ScannerCalls>(plat::GetCurrentThreadId());
}

bool ScannerCalls::Post(std::function<void()> work) {
    {
        plat::MutexLock lock(mutex_);
        pending_.push_back(std::move(work));
    }
    // The queued call keeps this object: work posted by an object that has gone since still runs.
    return plat::postThreadCall(apartment_, [self = shared_from_this()] { self->RunPending(); });
}

bool ScannerCalls::RunPending() {
    // Returns false at once while a call is inside; the queue then waits for that call's end.
    while (depth_ == 0) {
        std::function<void()> work;
        {
            plat::MutexLock lock(mutex_);
            if (pending_.empty()) return true;
            work = std::move(pending_.front());
            pending_.pop_front();
        }
        work();
    }
    return false;
}
