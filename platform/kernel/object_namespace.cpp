#include "platform/kernel/object_namespace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include "platform/base/debug_output.h"
#include "platform/base/process_ids.h"
#include "platform/base/utf.h"
#include "platform/base/win32_error.h"
#include "platform/files/prefix.h"
#include "platform/kernel/kernel_types.h"
#include "platform/kernel/process_info.h"

namespace plat::detail {
namespace {

constexpr std::uint32_t kMagic = 0x4A424F4B;  // "KOBJ"
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kMaxFileName = 240;

std::filesystem::path namespaceFolder() {
    const std::filesystem::path root = prefixRoot();
    return root.empty() ? root : root / "objects";
}

// The folder is open to every account of the machine (sticky, like a shared temporary folder): who may
// reach the machine at all is decided by the prefix's own permissions, and each object file carries the
// permissions its creator chose.
int ensureFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 01777) == 0) return ::chmod(folder.c_str(), 01777) == 0 ? 0 : errno;
    return errno == EEXIST ? 0 : errno;
}

// Object names may hold any character; the file name keeps letters, digits, '-', '_' and '.' and writes
// every other byte of the UTF-8 form as %XX, so distinct names give distinct files.
std::string fileNameOf(std::u16string_view plain) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "o-";
    for (const unsigned char c : toUtf8(plain)) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_' || c == '.';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

DWORD errorOf(int err) {
    return err == EACCES || err == EPERM ? ERROR_ACCESS_DENIED : win32FromErrno(err);
}

std::atomic<std::int64_t> lockBoundMs{kNamespaceLockBound.count()};
std::atomic<CreationStepHook> creationStepHook{nullptr};

void creationStep(CreationStep step) {
    if (const CreationStepHook hook = creationStepHook.load()) hook(step);
}

// Takes the flock within the bound. flock has no timed form, so a refused try is retried after a pause
// that grows from 50 us to 5 ms: an uncontended lock is taken at once, and a lock held for the usual
// short creation is taken soon after its release. Returns 0, ETIMEDOUT or the failing call's errno.
int lockWithin(int fd, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::chrono::microseconds pause{50};
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno != EWOULDBLOCK && errno != EINTR) return errno;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return ETIMEDOUT;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::microseconds{5000});
    }
}

// The namespace lock, held for its lifetime. Each instance opens its own descriptor, so it excludes other
// threads of this process as well as other processes. error() is 0 or the platform's number: 1460 when
// the lock was not granted within the bound (its holder is stopped).
class NamespaceLock final {
  public:
    explicit NamespaceLock(const std::filesystem::path& folder) {
        fd_.reset(::open((folder / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (!fd_) {
            error_ = errorOf(errno);
            return;
        }
        ::fchmod(fd_.get(), 0666);  // others of the machine take the same lock
        const std::chrono::milliseconds bound{lockBoundMs.load()};
        const int err = lockWithin(fd_.get(), bound);
        if (err == ETIMEDOUT) {
            error_ = ERROR_TIMEOUT;
            const std::string line = "kdx: the named-object lock of " + folder.string() +
                                     " was not granted within " + std::to_string(bound.count()) +
                                     " ms; its holder is stopped (1460)\n";
            OutputDebugStringW(toUtf16(line).c_str());
        } else if (err != 0) {
            error_ = errorOf(err);
        }
    }
    DWORD error() const { return error_; }

  private:
    UniqueFd fd_;
    DWORD error_ = 0;
};

void lockFd(int fd) {
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

bool sameFile(const std::filesystem::path& file, int fd) {
    struct stat named {
    }, held{};
    return ::stat(file.c_str(), &named) == 0 && ::fstat(fd, &held) == 0 && named.st_dev == held.st_dev &&
           named.st_ino == held.st_ino;
}

ObjectRecord* mapRecord(int fd) {
    void* p = ::mmap(nullptr, sizeof(ObjectRecord), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<ObjectRecord*>(p);
}

}  // namespace

DWORD plainObjectName(std::u16string_view name, std::u16string& plain) {
    for (const std::u16string_view space :
         {std::u16string_view(u"Global\\"), std::u16string_view(u"Local\\")}) {
        if (name.starts_with(space)) {
            name.remove_prefix(space.size());
            break;
        }
    }
    if (name.empty()) return ERROR_INVALID_NAME;
    if (name.find(u'\\') != std::u16string_view::npos) return ERROR_PATH_NOT_FOUND;
    if (name.size() >= MAX_PATH || fileNameOf(name).size() > kMaxFileName) return ERROR_FILENAME_EXCED_RANGE;
    plain.assign(name);
    return 0;
}

DWORD resolveAccess(DWORD desired, DWORD allAccess) noexcept {
    DWORD access = desired & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
    if (desired & GENERIC_ALL) access |= allAccess;
    if (desired & (GENERIC_READ | GENERIC_EXECUTE)) access |= SYNCHRONIZE;
    if (desired & GENERIC_WRITE) access |= allAccess & ~(STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE);
    return access & allAccess;
}

NamedRecord::NamedRecord(std::filesystem::path file, UniqueFd fd, ObjectRecord* record)
    : file_(std::move(file)), fd_(std::move(fd)), record_(record) {}

void setNamespaceLockBound(std::chrono::milliseconds bound) noexcept {
    lockBoundMs.store(bound.count());
}

void setCreationStepHook(CreationStepHook hook) noexcept {
    creationStepHook.store(hook);
}

DWORD NamedRecord::open(std::u16string_view name, Disposition disposition, DWORD desiredAccess,
                        const CreateParams& create, std::unique_ptr<NamedRecord>& out, bool& existed) {
    std::u16string plain;
    if (DWORD err = plainObjectName(name, plain)) return err;
    const std::filesystem::path folder = namespaceFolder();
    if (folder.empty()) return ERROR_PATH_NOT_FOUND;
    if (int err = ensureFolder(folder)) return errorOf(err);
    const std::filesystem::path file = folder / fileNameOf(plain);

    NamespaceLock guard(folder);
    if (guard.error()) return guard.error();

    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (fd) {
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return errorOf(errno);
        if (!S_ISREG(st.st_mode)) return ERROR_INVALID_HANDLE;  // the name is held by something not ours
        // A file of another size is debris: never mapped, since a short file faults when read.
        if (st.st_size == static_cast<off_t>(sizeof(ObjectRecord))) {
            ObjectRecord* record = mapRecord(fd.get());
            if (!record) return errorOf(errno);
            std::unique_ptr<NamedRecord> held(new NamedRecord(file, std::move(fd), record));
            RecordLock lock(*held);
            if (record->magic == kMagic && record->version == kVersion && held->reclaimDeadHolders() != 0) {
                if (record->kind != create.kind) return ERROR_INVALID_HANDLE;
                const DWORD all = record->kind == ObjectKind::Mapping ? 0xF001F : EVENT_ALL_ACCESS;
                const DWORD asked = resolveAccess(desiredAccess, all);
                if (record->creatorUid != ::getuid() && (asked & ~record->othersAccess) != 0)
                    return ERROR_ACCESS_DENIED;
                if (held->registerHolder() != 0) return ERROR_GEN_FAILURE;  // the holder table is full
                existed = true;
                out = std::move(held);
                return 0;
            }
            // Every holder has died, or the creator died before the record was whole: the name is free.
            held->record_ = nullptr;
            ::munmap(record, sizeof(ObjectRecord));
        }
        // The file goes, and the request goes on as for a free name.
        ::unlink(file.c_str());
    } else if (errno != ENOENT) {
        return errorOf(errno);
    }
    if (disposition == Disposition::OpenExisting) return ERROR_FILE_NOT_FOUND;

    const mode_t mode = create.othersAccess != 0 ? 0666 : 0600;
    fd.reset(::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd) return errorOf(errno);
    creationStep(CreationStep::FileCreated);
    // The blocks are reserved, not only the size set: on a full file system a sparse file's mapping
    // faults (SIGBUS) on its first write instead of failing here.
    int err = ::fchmod(fd.get(), mode) != 0 ? errno : ::posix_fallocate(fd.get(), 0, sizeof(ObjectRecord));
    ObjectRecord* record = nullptr;
    if (err == 0) {
        creationStep(CreationStep::FileSized);
        record = mapRecord(fd.get());
        if (!record) err = errno;
    }
    if (err != 0) {
        ::unlink(file.c_str());
        return errorOf(err);
    }
    std::unique_ptr<NamedRecord> held(new NamedRecord(file, std::move(fd), record));
    RecordLock lock(*held);
    // The file is fresh and zero-filled; every field not set here starts at 0.
    for (HolderSlot& slot : record->holders)
        slot.fd = -1;
    record->kind = create.kind;
    record->creatorUid = ::getuid();
    record->othersAccess = create.othersAccess;
    if (create.fill) create.fill(*record);
    static_cast<void>(held->registerHolder());  // a fresh table always has room
    record->version = kVersion;
    record->magic = kMagic;
    existed = false;
    out = std::move(held);
    return 0;
}

NamedRecord::~NamedRecord() {
    if (!record_) return;
    if (registered_) {
        // Without the namespace lock the holder slot is still given up, but the file stays: a later open
        // finds no live holder and removes it.
        NamespaceLock guard(file_.parent_path());
        RecordLock lock(*this);
        const DWORD pid = GetCurrentProcessId();
        for (HolderSlot& slot : record_->holders) {
            if (slot.pid != pid) continue;
            if (--slot.handles == 0) slot = HolderSlot{0, 0, 0, -1, 0};
            break;
        }
        if (reclaimDeadHolders() == 0 && guard.error() == 0 && sameFile(file_, fd_.get()))
            ::unlink(file_.c_str());
    }
    ::munmap(record_, sizeof(ObjectRecord));
}

void NamedRecord::lock() {
    mutex_.lock();
    lockFd(fd_.get());
}

void NamedRecord::unlock() {
    ::flock(fd_.get(), LOCK_UN);
    mutex_.unlock();
}

void NamedRecord::setOwnFd(int fd) noexcept {
    const DWORD pid = GetCurrentProcessId();
    for (HolderSlot& slot : record_->holders)
        if (slot.pid == pid) slot.fd = fd;
}

std::size_t NamedRecord::reclaimDeadHolders() noexcept {
    std::size_t live = 0;
    const DWORD self = GetCurrentProcessId();
    for (HolderSlot& slot : record_->holders) {
        if (slot.pid == 0) continue;
        if (slot.pid == self || processAlive(slot.pid, slot.startTime))
            ++live;
        else
            slot = HolderSlot{0, 0, 0, -1, 0};
    }
    return live;
}

int NamedRecord::registerHolder() noexcept {
    const DWORD pid = GetCurrentProcessId();
    HolderSlot* free = nullptr;
    for (HolderSlot& slot : record_->holders) {
        if (slot.pid == pid) {
            ++slot.handles;
            registered_ = true;
            return 0;
        }
        if (slot.pid == 0 && !free) free = &slot;
    }
    if (!free) return ENOSPC;
    *free = HolderSlot{pid, 1, currentProcessStartTime(), -1, 0};
    registered_ = true;
    return 0;
}

}  // namespace plat::detail
