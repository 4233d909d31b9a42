#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/base/unique_fd.h"
#include "platform/kernel/kernel_object.h"

// The namespace of named objects of the prefix.
//
// Design note. Every named object keeps its shared record in a memory file of its own (a memfd), sealed
// against shrinking and growing: the record holds the object's state (an event's signal, a semaphore's
// count, a mapping's size), the futex word waiters sleep on, the creator's account, and the table of
// holders: each process that has a handle open, by process id and start time, with its handle count. No
// other process can change the size of that memory, so whatever happens to the files of the prefix, a
// process that maps a record never faults on it.
//
// The name is one small file in <prefix>/objects, named after the object, that only says where the record
// is: the record's identity and, for each holding process, the descriptor of the record in that process.
// An open reaches the record through a live holder's descriptor and checks its identity and seals. The
// file is read and written, never mapped, so a damaged or truncated name file only loses the name for a
// while: the holders keep their object, and a holder writes its name again at its own next open of the
// name or when it asks for its names to be restored (RestoreObjectNames); until then an open of another
// process finds no record and treats the name as free. The name lives while a live holder is listed: the
// last close removes the file, and an open that finds only dead holders (killed processes, reused ids)
// removes it and answers as if the name was free.
//
// The folder and every file in it belong to the prefix's account alone (0700 and 0600): only that account
// may reach the objects. An objects folder of another account is refused; one of the account's own left
// open to others is closed, and a name file another account made in it never leads anywhere.
//
// Locks: the namespace lock (flock on <prefix>/objects/.lock) covers opening, creating and removing names;
// each object's lock (an in-process mutex plus flock on the record's memory file) covers its state and
// tables. The kernel drops an flock with its holder, so a killed process never leaves either lock taken.
// Order: the namespace lock before an object's lock. A stopped process (a debugger, SIGSTOP) keeps its
// locks, so the wait for the namespace lock is bounded: past the bound the call fails with 1460 rather
// than freezing every process of the prefix.
//
// Creation runs under the namespace lock, so a name file found under that lock without a whole content
// (the wrong size, no magic number) is never a creation in progress: its creator died half-way. Such a
// file is debris; it is removed and the name is treated as free. A new file's blocks are reserved before
// it is written, so a full file system answers 112.
namespace plat::detail {

enum class ObjectKind : std::uint32_t { Event = 1, Semaphore = 2, Mapping = 3 };

inline constexpr std::size_t kMaxHolders = 64;
inline constexpr std::size_t kMaxTakers = 64;
inline constexpr std::uint32_t kManualReset = 0x1;
inline constexpr std::uint32_t kToken = 0x2;

struct HolderSlot {
    std::uint32_t pid;  // 0: free
    std::uint32_t handles;
    std::uint64_t startTime;
    std::int32_t fd;        // a mapping's file descriptor in the holder's process, else -1
    std::int32_t recordFd;  // the record's descriptor in the holder's process
};

// A process that took a token (a semaphore unit, an auto-reset event's signal) and did not give it back.
struct TakerSlot {
    std::uint32_t pid;  // 0: free
    std::uint32_t count;
    std::uint64_t startTime;
};

struct ObjectRecord {
    std::uint32_t magic;
    std::uint32_t version;
    ObjectKind kind;
    std::uint32_t creatorUid;
    std::uint32_t othersAccess;
    std::uint32_t flags;
    std::atomic<std::uint32_t> sequence;  // the futex word; bumped after every change that can end a wait
    std::uint32_t state;                  // event: 0 or 1; semaphore: the count
    std::uint32_t maximum;                // semaphore: the maximum count
    std::atomic<std::uint32_t> sleepers;  // waiters between their test and the end of their sleep
    std::uint64_t mappingSize;
    std::uint64_t mappingDevice;
    std::uint64_t mappingInode;
    HolderSlot holders[kMaxHolders];
    TakerSlot takers[kMaxTakers];
};

enum class Disposition { CreateOrOpen, OpenExisting };

// The name without its "Global\" or "Local\" part. Returns 0, or 3 for a name with a further backslash,
// 123 for an empty one, 206 for one too long.
PLAT_API DWORD plainObjectName(std::u16string_view name, std::u16string& plain);

// The access a request asks for, with generic rights resolved against the object's full rights.
PLAT_API DWORD resolveAccess(DWORD desired, DWORD allAccess) noexcept;

// What to create when the name is free.
struct CreateParams {
    ObjectKind kind;
    DWORD othersAccess;
    std::function<void(ObjectRecord&)> fill;  // called with the object's lock held, before it is published
};

// How long a create or open waits for the namespace lock before it fails with 1460.
inline constexpr std::chrono::milliseconds kNamespaceLockBound{10000};

// Test seams, for tests that stop or kill a process at a given step. Any thread; process-wide.
// The bound of the namespace-lock wait (kNamespaceLockBound until set).
PLAT_API void setNamespaceLockBound(std::chrono::milliseconds bound) noexcept;
// The steps of creating a name: the file exists (empty), the file is sized (its record still zero-filled).
enum class CreationStep { FileCreated, FileSized };
// Called at each creation step with the namespace lock held; null (the default) calls nothing.
using CreationStepHook = void (*)(CreationStep);
PLAT_API void setCreationStepHook(CreationStepHook hook) noexcept;

// One process's hold on a named object: the mapped record and a place in its holder table.
class RecordFile;

class PLAT_API NamedRecord final {
  public:
    // Opens or creates the object. Returns 0 or the platform's error: 2 when the name is free and
    // `disposition` is OpenExisting, 6 when the name holds an object of another kind, 5 when the creator's
    // account does not grant `desiredAccess`. `existed` tells whether an object was opened. A name whose
    // file leads nowhere while this process holds an object under it is that object's again: the open
    // writes its name anew and opens it.
    static DWORD open(std::u16string_view name, Disposition disposition, DWORD desiredAccess,
                      const CreateParams& create, std::unique_ptr<NamedRecord>& out, bool& existed);

    NamedRecord(const NamedRecord&) = delete;
    NamedRecord& operator=(const NamedRecord&) = delete;
    // Leaves the holder table; the last live holder removes the name.
    ~NamedRecord();

    // The record; its state may be read or changed only with lock() held.
    ObjectRecord& record() noexcept { return *record_; }
    FutexWord futex() noexcept { return {&record_->sequence, true}; }

    // The object's lock. Any thread; not recursive.
    void lock();
    void unlock();

    // Records this process's descriptor of a mapping in its holder slot. Called with the lock held.
    void setOwnFd(int fd) noexcept;

  private:
    NamedRecord(std::filesystem::path file, std::shared_ptr<RecordFile> memory);
    // Enters the holder table: 0, or ENOSPC when it is full. Called with the lock held.
    int registerHolder() noexcept;

    std::filesystem::path file_;
    std::shared_ptr<RecordFile> memory_;  // shared by every handle of this process to the object
    ObjectRecord* record_;
    bool registered_ = false;  // listed in the holder table
};

// RAII form of the object lock.
class RecordLock final {
  public:
    explicit RecordLock(NamedRecord& record) : record_(record) { record_.lock(); }
    ~RecordLock() { record_.unlock(); }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

  private:
    NamedRecord& record_;
};

}  // namespace plat::detail
