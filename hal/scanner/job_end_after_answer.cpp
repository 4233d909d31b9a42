#include "hal/scanner/job_end_after_answer.h"

#include <utility>
#include "platform/base/process_ids.h"
#include "platform/kernel/message_queue.h"
#include "platform/kernel/nested_call_guard.h"

JobEndAfterAnswer::JobEndAfterAnswer(std::function<void(void* hDevice)> finish)
    : finish_(std::move(finish)), state_(std::make_shared<State>()) {}

JobEndAfterAnswer::~JobEndAfterAnswer() = default;

JobEndAfterAnswer::ReadScope::ReadScope(JobEndAfterAnswer& owner, bool bAfterAnswer) : owner_(owner) {
    plat::MutexLock lock(owner_.state_->mutex);
    owner_.state_->bDeferring = bAfterAnswer;
}

JobEndAfterAnswer::ReadScope::~ReadScope() {
    owner_.EndRead();
}

void JobEndAfterAnswer::Reached(void* hDevice) {
    {
        plat::MutexLock lock(state_->mutex);
        if (state_->bDeferring) {
            state_->noted = hDevice;
            return;
        }
    }
    finish_(hDevice);
}

void JobEndAfterAnswer::RunPending() {
    std::optional<void*> device;
    {
        plat::MutexLock lock(state_->mutex);
        // Posted work that runs nested in a later Read leaves that Read's job end to its own post.
        if (state_->bDeferring) return;
        device = std::exchange(state_->noted, std::nullopt);
    }
    if (!device) return;
    // The driver's waits pump: no call may run inside the job's end, least of all the client's next one,
    // which the driver would refuse as busy, or a release that destroys the scanner under it.
    const plat::NestedCallGuard holdCalls;
    finish_(*device);
}

void JobEndAfterAnswer::EndRead() {
    {
        plat::MutexLock lock(state_->mutex);
        state_->bDeferring = false;
        if (!state_->noted) return;
    }
    bool posted = false;
    try {
        // Queued before the reply is sent, so it runs once the reply has gone. The client's next request
        // is read only after that and queued behind it; one that still comes first (a held-back lock
        // runs before the queue) finishes the job's end itself.
        posted =
            plat::postThreadCall(plat::GetCurrentThreadId(), [this, alive = std::weak_ptr<State>(state_)] {
                if (alive.lock()) RunPending();
            }) != 0;
    } catch (...) {
        posted = false;
    }
    if (!posted) RunPending();
}
