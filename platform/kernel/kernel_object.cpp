/*
 * Keeps the process-wide table that maps handle values to shared kernel objects and the access
 * granted at open, and the wake side of the futex protocol. insertHandle, lookupHandle and
 * removeHandle forward to one never-freed table behind a mutex; CloseHandle is removeHandle plus
 * the invalid-handle error.
 */
#include "platform/kernel/kernel_object.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <climits>
#include <unordered_map>
#include "platform/base/last_error.h"
#include "platform/base/mutex.h"
#include "platform/base/win32_error.h"
#include "platform/kernel/handle.h"

namespace plat::detail {
namespace {

struct Entry {
    ObjectPtr object;
    DWORD access;
};

class HandleTable final {
  public:
    HANDLE insert(ObjectPtr object, DWORD access) {
        MutexLock lock(mutex_);
        // Handles advance by 4 from 0x1000, so the first is 0x1004 and the next 0x1008; none is 0,
        // the null value insertHandle reports on failure.
        next_ += 4;
        entries_.emplace(next_, Entry{std::move(object), access});
        return reinterpret_cast<HANDLE>(next_);
    }

    ObjectPtr lookup(HANDLE handle, DWORD* access) {
        MutexLock lock(mutex_);
        const auto it = entries_.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == entries_.end()) return nullptr;
        if (access) *access = it->second.access;
        // The returned copy of the shared pointer keeps the object alive after the lock is
        // released, even when another thread removes the handle at once.
        return it->second.object;
    }

    bool remove(HANDLE handle) {
        ObjectPtr last;  // released after the lock: an object's destructor may use the table again
        MutexLock lock(mutex_);
        const auto it = entries_.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == entries_.end()) return false;
        last = std::move(it->second.object);
        entries_.erase(it);
        return true;
    }

  private:
    Mutex mutex_;
    std::uintptr_t next_ PLAT_GUARDED_BY(mutex_) = 0x1000;  // 64 bits never wrap, so values are never reused
    std::unordered_map<std::uintptr_t, Entry> entries_ PLAT_GUARDED_BY(mutex_);
};

// Never destroyed: detached threads may still close handles while the process exits.
HandleTable& table() {
    static HandleTable* t = new HandleTable;
    return *t;
}

}  // namespace

void bumpAndWake(FutexWord futex) noexcept {
    futex.word->fetch_add(1, std::memory_order_seq_cst);
    // A sleeper count of 0 means no waiter can be asleep past this bump, so the system call is
    // skipped. INT_MAX wakes every sleeper, and the private form is used only for words not shared
    // between processes.
    if (futex.sleepers && futex.sleepers->load(std::memory_order_seq_cst) == 0) return;
    ::syscall(SYS_futex, futex.word, futex.shared ? FUTEX_WAKE : FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
              nullptr, 0);
}

KernelObject::~KernelObject() = default;

HANDLE insertHandle(ObjectPtr object, DWORD grantedAccess) {
    try {
        return table().insert(std::move(object), grantedAccess);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

ObjectPtr lookupHandle(HANDLE handle, DWORD* grantedAccess) {
    return table().lookup(handle, grantedAccess);
}

bool removeHandle(HANDLE handle) {
    return table().remove(handle);
}

}  // namespace plat::detail

namespace plat {

BOOL CloseHandle(HANDLE handle) {
    if (!detail::removeHandle(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

}  // namespace plat
