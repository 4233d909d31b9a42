#pragma once
#include <memory>
#include <mutex>
#include <string_view>
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/object_namespace.h"

namespace plat::detail {

// An event (manual or auto reset) or a semaphore, unnamed (state in this process's memory) or named (state
// in the object's shared record). Both keep the same record layout, so one body of code serves both.
//
// Token objects (auto-reset events and semaphores created with the token flag) list the processes that took
// them in the record; a taker found dead gives back what it took, checked by every wait on the object, while
// a blocked waiter is woken by the death of a listed taker (collectDeathWatches).
class SyncObject final : public KernelObject {
  public:
    struct Init {
        ObjectKind kind;
        std::uint32_t flags;  // kManualReset, kToken
        std::uint32_t state;
        std::uint32_t maximum;
        DWORD othersAccess;
    };

    static std::shared_ptr<SyncObject> makeUnnamed(const Init& init);
    // Opens or creates a named object; returns 0 or the platform's error (see NamedRecord::open).
    static DWORD openNamed(std::u16string_view name, Disposition disposition, DWORD desiredAccess,
                           const Init& init, std::shared_ptr<SyncObject>& out, bool& existed);

    explicit SyncObject(std::unique_ptr<NamedRecord> named);
    explicit SyncObject(const Init& init);
    ~SyncObject() override;

    FutexWord futex() noexcept override;
    bool tryAcquire() noexcept override;
    void collectDeathWatches(std::vector<UniquePidfd>& pidfds) noexcept override;

    ObjectKind kind() const noexcept { return record_->kind; }
    bool creatorUid(std::uint32_t& uid) const noexcept override {
        uid = record_->creatorUid;
        return true;
    }

    // Event: signals it, waking its waiters (all of them for manual reset; one takes an auto-reset signal).
    void set() noexcept;
    // Event: clears the signal.
    void reset() noexcept;
    // Semaphore: adds `count` to the count; ERROR_TOO_MANY_POSTS (nothing changed) beyond the maximum.
    DWORD release(std::uint32_t count, std::uint32_t& previous) noexcept;

  private:
    void lock();
    void unlock();
    // Token bookkeeping, called with the lock held.
    bool reclaimDeadTakers() noexcept;
    void recordTake() noexcept;
    void dropTake(std::uint32_t count) noexcept;

    std::unique_ptr<NamedRecord> named_;
    std::unique_ptr<ObjectRecord> local_;
    ObjectRecord* record_;
    std::mutex mutex_;  // the lock of an unnamed object
};

}  // namespace plat::detail
