/*
 * Waits on kernel objects. WaitForMultipleObjects checks the arguments and resolves handles to
 * objects, then waitAny runs in rounds. Each round reads every object's futex word, registers
 * death watches for a blocking wait, tries to take the objects in index order, and otherwise
 * sleeps on all the words at once until one moves, the deadline passes or a signal arrives. The
 * deadline is absolute on CLOCK_MONOTONIC, so later rounds do not lengthen the wait. Sleep and the
 * tick counts use the same clock.
 */
#include "platform/kernel/wait.h"

#include <sched.h>
#include <unistd.h>
#include <cerrno>
#include <ctime>
#include "platform/base/last_error.h"
#include "platform/base/win32_error.h"
#include "platform/kernel/death_watcher.h"
#include "platform/kernel/futex_sleep.h"

namespace plat::detail {
namespace {

timespec now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

timespec deadlineAfter(DWORD milliseconds) {
    timespec t = now();
    // For 2500 ms from 7.7 s: 9 s and 1,200,000,000 ns, which carries to 10 s and 200,000,000 ns.
    // One carry suffices, since each part is below a second.
    t.tv_sec += milliseconds / 1000;
    t.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

futex_waitv waiterFor(FutexWord futex, std::uint32_t expected) {
    futex_waitv w{};
    w.val = expected;
    w.uaddr = reinterpret_cast<std::uintptr_t>(futex.word);
    // Only a word that is not shared between processes gets the private flag.
    w.flags = FUTEX_32 | (futex.shared ? 0 : FUTEX_PRIVATE_FLAG);
    return w;
}

// The descriptors a blocked wait also watches, registered for one sleep.
class WatchScope final {
  public:
    ~WatchScope() {
        // 0 means watch() never ran, so only a real registration is removed.
        if (registration_) DeathWatcher::instance().remove(registration_);
    }
    void watch(std::vector<UniquePidfd> pidfds) {
        registration_ = DeathWatcher::instance().add(std::move(pidfds));
    }

  private:
    std::uint64_t registration_ = 0;
};

// Sleeps counted among the sleepers of every object that counts them (see FutexWord), so their signallers
// wake it; the count is dropped again however the sleep ends.
int sleepCounted(std::span<const ObjectPtr> objects, futex_waitv* waiters, unsigned count,
                 const timespec* deadline) {
    for (const ObjectPtr& object : objects)
        if (auto* sleepers = object->futex().sleepers) sleepers->fetch_add(1, std::memory_order_seq_cst);
    const int err = futexSleep(waiters, count, deadline);
    for (const ObjectPtr& object : objects)
        if (auto* sleepers = object->futex().sleepers) sleepers->fetch_sub(1, std::memory_order_seq_cst);
    return err;
}

}  // namespace

DWORD objectsForWait(DWORD count, const HANDLE* handles, BOOL waitAll, std::vector<ObjectPtr>& objects) {
    objects.clear();
    // A count of 0 passes here; WaitForMultipleObjects rejects it itself.
    if (count > MAXIMUM_WAIT_OBJECTS || (count && !handles)) return ERROR_INVALID_PARAMETER;
    if (waitAll) return ERROR_NOT_SUPPORTED;
    for (HANDLE handle : std::span(handles, count)) {
        DWORD access = 0;
        ObjectPtr object = lookupHandle(handle, &access);
        // Objects that are not waitable, such as file mappings, count as bad handles.
        if (!object || !object->waitable()) return ERROR_INVALID_HANDLE;
        if (!(access & SYNCHRONIZE)) return ERROR_ACCESS_DENIED;
        objects.push_back(std::move(object));
    }
    return 0;
}

DWORD waitAny(std::span<const ObjectPtr> objects, DWORD milliseconds) {
    // Under INFINITE the deadline stays zero and is never read.
    const timespec deadline = milliseconds == INFINITE ? timespec{} : deadlineAfter(milliseconds);
    // The extra slot holds the death watcher's word.
    std::vector<futex_waitv> waiters(objects.size() + 1);
    std::vector<UniquePidfd> pidfds;
    for (;;) {
        // Read every word before testing: a change after the test moves a word and ends the sleep at once.
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const FutexWord f = objects[i]->futex();
            waiters[i] = waiterFor(f, f.word->load(std::memory_order_acquire));
        }
        std::size_t count = objects.size();
        // Declared inside the loop, so each round's registration is removed when the round ends,
        // returns included.
        WatchScope watches;
        // A zero time-out never sleeps, so it collects no watches.
        if (milliseconds != 0) {
            pidfds.clear();
            for (const ObjectPtr& object : objects)
                object->collectDeathWatches(pidfds);
            if (!pidfds.empty()) {
                const FutexWord deaths = DeathWatcher::instance().futex();
                // The word is read before the watch is registered, so a death reported after
                // registration moves it and the sleep ends at once.
                waiters[count++] = waiterFor(deaths, deaths.word->load(std::memory_order_acquire));
                watches.watch(std::move(pidfds));
            }
        }
        // The lowest signalled index wins, and only that object is taken.
        for (std::size_t i = 0; i < objects.size(); ++i)
            if (objects[i]->tryAcquire()) return WAIT_OBJECT_0 + static_cast<DWORD>(i);
        if (milliseconds == 0) return WAIT_TIMEOUT;
        if (milliseconds != INFINITE) {
            const timespec t = now();
            // The deadline is checked again because an earlier round may have used up the time.
            if (t.tv_sec > deadline.tv_sec || (t.tv_sec == deadline.tv_sec && t.tv_nsec >= deadline.tv_nsec))
                return WAIT_TIMEOUT;
        }
        const int err = sleepCounted(objects, waiters.data(), static_cast<unsigned>(count),
                                     milliseconds == INFINITE ? nullptr : &deadline);
        // Woken, a word already moved (EAGAIN) or a signal (EINTR): test again. Any other failure would
        // come back at once on every round, so the wait would spin instead of sleeping: it ends here.
        if (err == ETIMEDOUT) return WAIT_TIMEOUT;
        if (err != 0 && err != EAGAIN && err != EINTR) {
            SetLastError(win32FromErrno(err));
            return WAIT_FAILED;
        }
    }
}

}  // namespace plat::detail

namespace plat {

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    std::vector<detail::ObjectPtr> objects;
    // A zero count is rejected here, since objectsForWait accepts it.
    const DWORD err =
        count == 0 ? ERROR_INVALID_PARAMETER : detail::objectsForWait(count, handles, waitAll, objects);
    if (err) {
        SetLastError(err);
        return WAIT_FAILED;
    }
    return detail::waitAny(objects, milliseconds);
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        ::sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        // pause returns after each signal, hence the loop.
        for (;;)
            ::pause();
    }
    const timespec deadline = detail::deadlineAfter(milliseconds);
    // The absolute deadline keeps a restart after EINTR from lengthening the sleep; any other
    // result ends it.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

ULONGLONG GetTickCount64() {
    const timespec t = detail::now();
    // For example, 5 s and 250,000,000 ns give 5250 ms.
    return static_cast<ULONGLONG>(t.tv_sec) * 1000 + static_cast<ULONGLONG>(t.tv_nsec / 1000000);
}

DWORD GetTickCount() {
    // Truncating wraps the count at 2^32 ms, about 49.7 days.
    return static_cast<DWORD>(GetTickCount64());
}

}  // namespace plat
