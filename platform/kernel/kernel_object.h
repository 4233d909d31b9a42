#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/kernel/process_info.h"

namespace plat::detail {

// The futex word a waiter sleeps on. Every change that can end a wait bumps the word after the state change
// and wakes all sleepers, so a waiter that read the word before testing the state never misses a change.
//
// A word with a sleeper count is woken only when the count says someone may sleep on it: a waiter adds
// itself to the count after its test and before it sleeps, and a signaller bumps the word before it reads
// the count, both sequentially consistent. Either the signaller sees the waiter counted and wakes it, or
// the bump comes first in that order and the waiter's sleep finds the word moved and returns at once.
struct FutexWord {
    std::atomic<std::uint32_t>* word = nullptr;
    bool shared = false;  // in memory shared between processes (a named object), else process-private
    std::atomic<std::uint32_t>* sleepers = nullptr;  // null: every bump wakes
};

// Bumps the word and wakes every waiter on it (none when its sleeper count is 0). Any thread.
PLAT_API void bumpAndWake(FutexWord futex) noexcept;

// One object of the kernel: an event, a semaphore, a thread, a process or a file mapping. Handles refer to it
// through shared ownership, so a thread that waits on an object keeps it alive while another thread closes
// the last handle.
class PLAT_API KernelObject {
  public:
    KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;
    virtual ~KernelObject();

    // Whether the object can be waited on; a file mapping cannot.
    virtual bool waitable() const noexcept { return true; }
    // The word to sleep on while the object is not signalled.
    virtual FutexWord futex() noexcept = 0;
    // Tests the object and takes it when it is signalled (an auto-reset event's signal, a semaphore unit);
    // true when the wait on it is satisfied. Any thread.
    virtual bool tryAcquire() noexcept = 0;
    // Adds process descriptors (pidfds) whose end can make the object signalled: a process object's own
    // process, the takers of a token. Any thread.
    virtual void collectDeathWatches(std::vector<UniquePidfd>& pidfds) noexcept { (void)pidfds; }
    // The account that created the object, for the objects that record it.
    virtual bool creatorUid(std::uint32_t& uid) const noexcept {
        (void)uid;
        return false;
    }
};

using ObjectPtr = std::shared_ptr<KernelObject>;

// The process-wide handle table. One handle type for every object; values are never reused, so a stale
// handle is refused instead of reaching a later object.

// Inserts the object and returns its new handle (null when memory runs out). Any thread.
PLAT_API HANDLE insertHandle(ObjectPtr object, DWORD grantedAccess);

// The object behind a handle and the access its opener was granted; null for a closed or unknown handle.
PLAT_API ObjectPtr lookupHandle(HANDLE handle, DWORD* grantedAccess = nullptr);

// The object behind a handle when it is of type T (else null).
template <class T>
std::shared_ptr<T> lookupHandleAs(HANDLE handle, DWORD* grantedAccess = nullptr) {
    return std::dynamic_pointer_cast<T>(lookupHandle(handle, grantedAccess));
}

// Removes a handle; false when it was not open. The object lives on while others refer to it.
PLAT_API bool removeHandle(HANDLE handle);

}  // namespace plat::detail
