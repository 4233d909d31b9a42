/*
 * Gives threads handles. CreateThread makes a ThreadObject, starts a detached thread that runs
 * runThread with a StartBlock, waits until that thread publishes its id, and only then inserts a
 * handle. runThread creates the message queue, records its pthread for naming, publishes the id,
 * runs the routine, then drops the queue, forbids naming and marks the object ended. Marking it
 * ended sets the futex word ended_ and wakes waiters. The other functions read the exit code, id
 * or name through the handle.
 */
#include "platform/kernel/thread.h"

#include <pthread.h>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include "platform/base/hresult.h"
#include "platform/base/last_error.h"
#include "platform/base/mutex.h"
#include "platform/base/named_thread.h"
#include "platform/base/process_ids.h"
#include "platform/base/utf.h"
#include "platform/base/win32_error.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/message_queue.h"

namespace plat::detail {
namespace {

class ThreadObject final : public KernelObject {
  public:
    // The word is private to this process and has no sleepers count.
    FutexWord futex() noexcept override { return {&ended_, false}; }
    // Nothing is consumed: an ended thread's handle stays signalled for every waiter.
    bool tryAcquire() noexcept override { return ended_.load(std::memory_order_acquire) != 0; }

    void finish(DWORD exitCode) noexcept {
        exitCode_.store(exitCode, std::memory_order_relaxed);
        // The exit code is stored before the release store of ended_, so a reader that sees 1 with
        // acquire also sees the code.
        ended_.store(1, std::memory_order_release);
        bumpAndWake(futex());
    }
    DWORD exitCode() const noexcept {
        return ended_.load(std::memory_order_acquire) ? exitCode_.load(std::memory_order_relaxed)
                                                      : STILL_ACTIVE;
    }

    // Runs between the start and the end of the thread's routine: only then is its pthread known to exist
    // (the thread is detached, so its descriptor goes with it).
    void enter() noexcept {
        MutexLock lock(nameMutex_);
        // Set under nameMutex_, so name() never reaches a pthread that has already ended.
        native_ = ::pthread_self();
        inRoutine_ = true;
    }
    void leave() noexcept {
        MutexLock lock(nameMutex_);
        inRoutine_ = false;
    }
    bool name(const std::string& name) noexcept {
        MutexLock lock(nameMutex_);
        // False before enter() and after leave().
        return inRoutine_ && ::pthread_setname_np(native_, name.c_str()) == 0;
    }

    // Stays 0 until the new thread stores its id; CreateThread waits on it.
    std::atomic<DWORD> threadId{0};

  private:
    Mutex nameMutex_;
    pthread_t native_ PLAT_GUARDED_BY(nameMutex_){};
    bool inRoutine_ PLAT_GUARDED_BY(nameMutex_) = false;
    std::atomic<std::uint32_t> ended_{0};  // the futex word: 0 while running, then 1 (and never back)
    std::atomic<DWORD> exitCode_{0};
};

struct StartBlock {
    // The shared owner keeps the object alive in the thread after every handle is closed.
    std::shared_ptr<ThreadObject> thread;
    LPTHREAD_START_ROUTINE start;
    void* parameter;
};

void runThread(const StartBlock& block) {
    // The queue exists before the id is published, which is what keeps a message posted right
    // after CreateThread.
    ensureMessageQueue();
    block.thread->enter();
    block.thread->threadId.store(GetCurrentThreadId(), std::memory_order_release);
    block.thread->threadId.notify_all();
    DWORD exitCode;
    try {
        exitCode = block.start(block.parameter);
    } catch (...) {
        // No exception crosses a thread entry; the thread ends as a failed one.
        exitCode = static_cast<DWORD>(E_FAIL);
    }
    dropMessageQueue();
    // leave comes before finish, so once a waiter sees the thread ended, naming it already fails.
    block.thread->leave();
    block.thread->finish(exitCode);
}

}  // namespace
}  // namespace plat::detail

namespace plat {

HANDLE CreateThread(const SECURITY_ATTRIBUTES*, std::size_t, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD, DWORD* threadId) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<detail::ThreadObject> thread;
    try {
        // Any std::exception from making the object or starting the thread is reported as lack of
        // memory.
        thread = std::make_shared<detail::ThreadObject>();
        // A routine that does its own kind of work names its thread for it.
        startNamedThread("kdx-thread", [block = detail::StartBlock{thread, start, parameter}] {
            detail::runThread(block);
        }).detach();
    } catch (const std::exception&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The new thread announces itself once its queue exists.
    thread->threadId.wait(0, std::memory_order_acquire);
    const DWORD id = thread->threadId.load(std::memory_order_acquire);
    HANDLE handle = detail::insertHandle(thread, THREAD_ALL_ACCESS);
    // Here the thread runs on with its own reference, but no handle to it exists.
    if (!handle) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId) *threadId = id;
    return handle;
}

HRESULT SetThreadDescription(HANDLE thread, const char16_t* description) {
    const auto object = detail::lookupHandleAs<detail::ThreadObject>(thread);
    if (!object) return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    if (!description) return E_INVALIDARG;
    // A failed rename, because the routine is not running or the system call fails, is reported as
    // a bad handle.
    return object->name(threadName(toUtf8(description))) ? S_OK : HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
    const auto object = detail::lookupHandleAs<detail::ThreadObject>(thread);
    if (!object || !exitCode) {
        // A bad handle is reported before a null output pointer.
        SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = object->exitCode();
    return TRUE;
}

DWORD GetThreadId(HANDLE thread) {
    const auto object = detail::lookupHandleAs<detail::ThreadObject>(thread);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Already set for a handle from CreateThread, which waits for the id before inserting it.
    return object->threadId.load(std::memory_order_acquire);
}

}  // namespace plat
