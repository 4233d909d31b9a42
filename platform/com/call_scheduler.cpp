/*
 * Keeps one shared scheduler per thread id in a process-wide map and runs calls through that
 * thread's queue. running_ counts the calls under way on the thread. Held-back calls wait in a
 * locked deque until drain finds running_ at zero.
 */
#include "platform/com/call_scheduler.h"

#include <map>
#include "platform/base/process_ids.h"
#include "platform/kernel/message_queue.h"

namespace plat::detail {
namespace {

struct Schedulers {
    Mutex mutex;
    std::map<DWORD, std::shared_ptr<CallScheduler>> byThread PLAT_GUARDED_BY(mutex);
};

}  // namespace

std::shared_ptr<CallScheduler> CallScheduler::forThread(DWORD threadId) {
    static Schedulers schedulers;
    MutexLock lock(schedulers.mutex);
    // operator[] inserts a null entry for a new id, which is filled once; later lookups for that
    // id return the same scheduler.
    auto& scheduler = schedulers.byThread[threadId];
    if (!scheduler) scheduler = std::make_shared<CallScheduler>(threadId);
    return scheduler;
}

bool CallScheduler::onThread() const {
    return GetCurrentThreadId() == thread_;
}

bool CallScheduler::post(std::function<void()> call) {
    // The captured pointer keeps the scheduler alive until the call runs. When the outermost call
    // finishes, held calls that arrived meanwhile get their turn.
    return postThreadCall(thread_, [self = shared_from_this(), call = std::move(call)] {
        ++self->running_;
        call();
        if (--self->running_ == 0) self->drain();
    });
}

bool CallScheduler::postHeldBack(HeldCall call) {
    {
        MutexLock lock(mutex_);
        // Arrival is stamped before posting, so the held time includes the time spent queued.
        held_.push_back({std::chrono::steady_clock::now(), std::move(call)});
    }
    return postThreadCall(thread_, [self = shared_from_this()] { self->drain(); });
}

void CallScheduler::drain() {
    // Checked before each held call, so none starts while another call runs. A call nesting inside
    // the held one's waits sees running_ above zero on its way out, and further held calls stay
    // queued.
    while (running_ == 0) {
        Held next;
        {
            MutexLock lock(mutex_);
            if (held_.empty()) return;
            // The call is popped under the lock but run outside it, so it may post or hold back
            // further calls.
            next = std::move(held_.front());
            held_.pop_front();
        }
        ++running_;
        next.call(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                        next.arrival));
        --running_;
    }
}

}  // namespace plat::detail
