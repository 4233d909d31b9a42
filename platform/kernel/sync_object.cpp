/*
 * Keeps the state of an event or a semaphore in one ObjectRecord, which lives in a NamedRecord for
 * a named object or in memory this object owns for an unnamed one. Every read and change of the
 * record runs between lock() and unlock(), which pick the named record's lock or the local mutex.
 * Calls that can satisfy a waiter bump the record's futex word only after unlocking. For token
 * objects, tryAcquire first gives back what dead takers held, and every successful take, set and
 * release updates this process's slot in the taker table.
 */
#include "platform/kernel/sync_object.h"

#include <unistd.h>
#include <algorithm>
#include "platform/base/process_ids.h"
#include "platform/base/win32_error.h"
#include "platform/kernel/process_info.h"

namespace plat::detail {
namespace {

void fillRecord(ObjectRecord& record, const SyncObject::Init& init) {
    record.flags = init.flags;
    record.state = init.state;
    record.maximum = init.maximum;
}

}  // namespace

std::shared_ptr<SyncObject> SyncObject::makeUnnamed(const Init& init) {
    return std::make_shared<SyncObject>(init);
}

DWORD SyncObject::openNamed(std::u16string_view name, Disposition disposition, DWORD desiredAccess,
                            const Init& init, std::shared_ptr<SyncObject>& out, bool& existed) {
    std::unique_ptr<NamedRecord> named;
    // The filler captures init by reference, so it is only valid while this call runs.
    const CreateParams create{init.kind, init.othersAccess,
                              [&init](ObjectRecord& r) { fillRecord(r, init); }};
    // On failure out is left untouched.
    if (DWORD err = NamedRecord::open(name, disposition, desiredAccess, create, named, existed)) return err;
    out = std::make_shared<SyncObject>(std::move(named));
    return 0;
}

// record_ points into the NamedRecord, which works because named_ is declared, and so initialised,
// before record_.
SyncObject::SyncObject(std::unique_ptr<NamedRecord> named)
    : named_(std::move(named)), record_(&named_->record()) {}

// local_ is declared before record_, so local_.get() is already set here; the creator is the
// process's real uid.
SyncObject::SyncObject(const Init& init) : local_(std::make_unique<ObjectRecord>()), record_(local_.get()) {
    record_->kind = init.kind;
    record_->creatorUid = ::getuid();
    fillRecord(*record_, init);
}

SyncObject::~SyncObject() = default;

void SyncObject::lock() {
    if (named_)
        named_->lock();
    else
        mutex_.lock();
}

void SyncObject::unlock() {
    if (named_)
        named_->unlock();
    else
        mutex_.unlock();
}

FutexWord SyncObject::futex() noexcept {
    // A named record's word is marked shared, so the waiter's futex is not process-private; the
    // sleepers count goes with it.
    return {&record_->sequence, named_ != nullptr, &record_->sleepers};
}

bool SyncObject::tryAcquire() noexcept {
    lock();
    const bool token = (record_->flags & kToken) != 0;
    // Reclaiming runs under the lock and only for token objects.
    const bool reclaimed = token && reclaimDeadTakers();
    bool acquired = false;
    // A semaphore takes one unit: a count of 3 becomes 2; a count of 0 fails.
    if (record_->kind == ObjectKind::Semaphore) {
        if (record_->state > 0) {
            --record_->state;
            acquired = true;
        }
    } else if (record_->state != 0) {
        // An auto-reset event consumes the signal; a manual-reset one stays set, so every waiter
        // passes.
        if (!(record_->flags & kManualReset)) record_->state = 0;
        acquired = true;
    }
    if (acquired && token) recordTake();
    unlock();
    // Waking after unlock keeps woken waiters from blocking straight away on the lock.
    if (reclaimed) bumpAndWake(futex());  // what came back may satisfy other waiters too
    return acquired;
}

void SyncObject::collectDeathWatches(std::vector<UniquePidfd>& pidfds) noexcept {
    // Only token objects list takers, so others have nothing to watch.
    if (!(record_->flags & kToken)) return;
    const DWORD self = GetCurrentProcessId();
    lock();
    for (const TakerSlot& slot : record_->takers) {
        // Empty slots and this process's own slot are skipped: a waiter cannot outlive its own
        // process.
        if (slot.pid == 0 || slot.pid == self) continue;
        UniquePidfd pidfd = openProcessDescriptor(slot.pid);
        // Checked after opening, so the descriptor cannot belong to a later process with a reused id.
        if (pidfd && processAlive(slot.pid, slot.startTime)) pidfds.push_back(std::move(pidfd));
    }
    unlock();
}

void SyncObject::set() noexcept {
    lock();
    record_->state = 1;
    // UINT32_MAX removes this process's whole slot, however many takes it recorded.
    if (record_->flags & kToken) dropTake(UINT32_MAX);
    unlock();
    bumpAndWake(futex());
}

void SyncObject::reset() noexcept {
    lock();
    // No wake: clearing a signal cannot satisfy a waiter.
    record_->state = 0;
    unlock();
}

DWORD SyncObject::release(std::uint32_t count, std::uint32_t& previous) noexcept {
    lock();
    // Written as a subtraction so state + count cannot overflow. With maximum 5 and state 3, a
    // count of 3 fails (3 > 2), a count of 2 succeeds, and a count of 0 always passes.
    if (count > record_->maximum - record_->state) {
        unlock();
        return ERROR_TOO_MANY_POSTS;
    }
    previous = record_->state;
    record_->state += count;
    if (record_->flags & kToken) dropTake(count);
    unlock();
    bumpAndWake(futex());
    return 0;
}

bool SyncObject::reclaimDeadTakers() noexcept {
    bool changed = false;
    const DWORD self = GetCurrentProcessId();
    for (TakerSlot& slot : record_->takers) {
        // Deadness is judged by the pid together with its recorded start time.
        if (slot.pid == 0 || slot.pid == self || processAlive(slot.pid, slot.startTime)) continue;
        if (record_->kind == ObjectKind::Semaphore)
            record_->state =
                std::min(record_->maximum, record_->state + std::min(slot.count, record_->maximum));
        else
            record_->state = 1;
        slot = TakerSlot{};
        changed = true;
    }
    return changed;
}

void SyncObject::recordTake() noexcept {
    const DWORD self = GetCurrentProcessId();
    TakerSlot* free = nullptr;
    for (TakerSlot& slot : record_->takers) {
        // This process already has a slot, so its count grows. That keeps at most one slot per
        // process, which dropTake relies on.
        if (slot.pid == self) {
            ++slot.count;
            return;
        }
        // The first empty slot is kept, but it is used only when no slot of this process turns up.
        if (slot.pid == 0 && !free) free = &slot;
    }
    // A full table (more live takers than slots) leaves the take unrecorded: it is then not given back.
    if (free) *free = TakerSlot{self, 1, currentProcessStartTime()};
}

void SyncObject::dropTake(std::uint32_t count) noexcept {
    const DWORD self = GetCurrentProcessId();
    for (TakerSlot& slot : record_->takers) {
        if (slot.pid != self) continue;
        // The min keeps the count from wrapping: a drop of UINT32_MAX takes it to 0, and the slot
        // is then cleared.
        slot.count -= std::min(count, slot.count);
        if (slot.count == 0) slot = TakerSlot{};
        return;
    }
}

}  // namespace plat::detail
