/*
 * Gives each thread a lazily made queue of posted messages and posted calls, registered by thread
 * id so other threads can post to it. Posting appends under the queue's mutex, then bumps and
 * wakes its futex word. The owning thread runs calls first in PeekMessageW, then takes messages.
 * The queue is itself a waitable kernel object whose tryAcquire reports pending input, so
 * MsgWaitForMultipleObjects adds it to the waited set, and GetMessageW alternates peeking and
 * waiting.
 */
#include "platform/kernel/message_queue.h"

#include <deque>
#include <unordered_map>
#include "platform/base/last_error.h"
#include "platform/base/mutex.h"
#include "platform/base/process_ids.h"
#include "platform/base/win32_error.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/nested_call_guard.h"
#include "platform/kernel/wait.h"

namespace plat::detail {
namespace {

// One thread's queue. Its futex word moves with every post, so a pumping wait wakes for it. Only its own
// thread waits on it and takes from it, so the calling thread's nested-call guard is the queue's.
class MessageQueue final : public KernelObject {
  public:
    // No sleeper count is given, so each post issues a wake; the word is private because only this
    // process's threads wait on it.
    FutexWord futex() noexcept override { return {&sequence_, false}; }
    // Input is waiting (the queue is not consumed by a wait); held calls are no input.
    bool tryAcquire() noexcept override {
        MutexLock lock(mutex_);
        return !posted_.empty() || (!calls_.empty() && !postedCallsHeld());
    }

    DWORD post(const MSG& message) {
        {
            MutexLock lock(mutex_);
            // The quota check and the push share one lock, so concurrent posters never push past
            // kMaxPostedMessages; the wake follows outside the lock.
            if (posted_.size() >= kMaxPostedMessages) return ERROR_NOT_ENOUGH_QUOTA;
            posted_.push_back(message);
        }
        bumpAndWake(futex());
        return 0;
    }

    void postCall(std::function<void()> call) {
        {
            MutexLock lock(mutex_);
            calls_.push_back(std::move(call));
        }
        bumpAndWake(futex());
    }

    std::function<void()> takeCall() {
        MutexLock lock(mutex_);
        // An empty function ends the loop in runPostedCalls, both when no call is queued and while
        // calls are held.
        if (calls_.empty() || postedCallsHeld()) return {};
        std::function<void()> call = std::move(calls_.front());
        calls_.pop_front();
        return call;
    }

    bool peek(MSG& out, UINT filterMin, UINT filterMax, bool remove) {
        MutexLock lock(mutex_);
        for (auto it = posted_.begin(); it != posted_.end(); ++it) {
            // Filters of 0 and 0 match every message; otherwise the range is inclusive, so 0x400
            // to 0x400 matches only WM_USER. The first match in post order wins, and returning
            // right after erase leaves the invalidated iterator unused.
            if ((filterMin || filterMax) && (it->message < filterMin || it->message > filterMax)) continue;
            out = *it;
            if (remove) posted_.erase(it);
            return true;
        }
        return false;
    }

  private:
    std::atomic<std::uint32_t> sequence_{0};
    Mutex mutex_;
    std::deque<MSG> posted_ PLAT_GUARDED_BY(mutex_);
    std::deque<std::function<void()>> calls_ PLAT_GUARDED_BY(mutex_);
};

class QueueRegistry final {
  public:
    void add(DWORD threadId, std::shared_ptr<MessageQueue> queue) {
        MutexLock lock(mutex_);
        queues_[threadId] = std::move(queue);
    }
    // Removes the entry only when it is still this queue: a later thread may have the same id.
    void remove(DWORD threadId, const MessageQueue* queue) {
        // Declared before the lock, so the removed queue is released only after the mutex is
        // unlocked.
        std::shared_ptr<MessageQueue> last;
        MutexLock lock(mutex_);
        const auto it = queues_.find(threadId);
        if (it == queues_.end() || it->second.get() != queue) return;
        last = std::move(it->second);
        queues_.erase(it);
    }
    std::shared_ptr<MessageQueue> find(DWORD threadId) {
        MutexLock lock(mutex_);
        const auto it = queues_.find(threadId);
        // The copy keeps the queue alive for a poster even when its thread drops it meanwhile; a
        // message posted then is never read.
        return it == queues_.end() ? nullptr : it->second;
    }

  private:
    Mutex mutex_;
    std::unordered_map<DWORD, std::shared_ptr<MessageQueue>> queues_ PLAT_GUARDED_BY(mutex_);
};

// Never destroyed: threads leave it from their exit code, also while the process exits.
QueueRegistry& registry() {
    static QueueRegistry* r = new QueueRegistry;
    return *r;
}

// The calling thread's hold on its queue; leaving the registry when the thread ends.
struct QueueOwner {
    std::shared_ptr<MessageQueue> queue;
    DWORD threadId = 0;
    ~QueueOwner() {
        if (queue) registry().remove(threadId, queue.get());
    }
};

// Being thread_local, its destructor removes the thread's registry entry when the thread ends,
// unless dropMessageQueue already did.
thread_local QueueOwner t_owner;

const std::shared_ptr<MessageQueue>& currentQueue() {
    QueueOwner& owner = t_owner;
    // First use makes and registers the queue; the id is kept so the removal uses the same key.
    if (!owner.queue) {
        owner.queue = std::make_shared<MessageQueue>();
        owner.threadId = GetCurrentThreadId();
        registry().add(owner.threadId, owner.queue);
    }
    return owner.queue;
}

void runPostedCalls(MessageQueue& queue) {
    // Each call is taken under the lock and run outside it, so a call may post further calls,
    // which this same loop then runs.
    while (std::function<void()> call = queue.takeCall()) {
        try {
            call();
        } catch (...) {
            // A posted call must not unwind through the pump of the thread it was posted to.
        }
    }
}

}  // namespace

void ensureMessageQueue() {
    currentQueue();
}

void dropMessageQueue() {
    if (!t_owner.queue) return;
    registry().remove(t_owner.threadId, t_owner.queue.get());
    t_owner.queue.reset();
}

}  // namespace plat::detail

namespace plat {

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto queue = detail::registry().find(threadId);
    if (!queue) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    try {
        if (DWORD err = queue->post(MSG{nullptr, message, wParam, lParam, GetTickCount(), {0, 0}})) {
            SetLastError(err);
            return FALSE;
        }
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    detail::ensureMessageQueue();
    // The queue is made first, so posting to the thread's own id cannot fail for lack of one.
    PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

BOOL PeekMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    detail::MessageQueue& queue = *detail::currentQueue();
    // Posted calls run on every peek, even one that then fails for a null message or finds nothing
    // for another window value.
    detail::runPostedCalls(queue);
    if (!message) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (window != nullptr && window != INVALID_HANDLE_VALUE) return FALSE;
    return queue.peek(*message, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL GetMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
    if (!message) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    for (;;) {
        if (PeekMessageW(message, window, filterMin, filterMax, PM_REMOVE))
            return message->message == WM_QUIT ? FALSE : TRUE;
        // Waits on the queue alone with no deadline until input arrives, then peeks again; a
        // failed wait becomes -1.
        const DWORD result = MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
        if (result == WAIT_FAILED) return -1;
    }
}

BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

LRESULT DispatchMessageW(const MSG*) {
    return 0;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask) {
    std::vector<detail::ObjectPtr> objects;
    if (DWORD err = detail::objectsForWait(count, handles, waitAll, objects)) {
        SetLastError(err);
        return WAIT_FAILED;
    }
    // Appended last, the queue's index equals count, so WAIT_OBJECT_0 + count means input; any bit
    // of QS_ALLINPUT in the mask adds it, QS_POSTMESSAGE for example.
    if (wakeMask & QS_ALLINPUT) objects.push_back(detail::currentQueue());
    return detail::waitAny(objects, milliseconds);
}

BOOL postThreadCall(DWORD threadId, std::function<void()> call) {
    const auto queue = detail::registry().find(threadId);
    if (!queue) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    try {
        queue->postCall(std::move(call));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}

}  // namespace plat
