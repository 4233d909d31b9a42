#include "platform/kernel/object_namespace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "platform/base/debug_output.h"
#include "platform/base/process_ids.h"
#include "platform/base/utf.h"
#include "platform/base/win32_error.h"
#include "platform/files/prefix.h"
#include "platform/kernel/kernel_types.h"
#include "platform/kernel/object_names.h"
#include "platform/kernel/process_info.h"

namespace plat::detail {
namespace {

constexpr std::uint32_t kMagic = 0x4A424F4B;      // "KOBJ": the record
constexpr std::uint32_t kNameMagic = 0x4D414E4B;  // "KNAM": the name file
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kMaxFileName = 240;

// Where a process finds the record: its descriptor in a holding process.
struct Finder {
    std::uint32_t pid;  // 0: free
    std::int32_t fd;
    std::uint64_t startTime;
};

// The content of a name file.
struct NameFile {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint64_t recordDevice;
    std::uint64_t recordInode;
    Finder finders[kMaxHolders];
};

std::filesystem::path namespaceFolder() {
    const std::filesystem::path root = prefixRoot();
    return root.empty() ? root : root / "objects";
}

// The folder belongs to the prefix's account alone. A folder left open to others by an earlier version is
// closed; one of another account is refused. Something that is not a folder in its place holds no object
// of anyone's, so it gives way to a fresh folder.
int ensureFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0) return 0;
    if (errno != EEXIST) return errno;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return errno;
    if (st.st_uid != ::getuid()) return EACCES;
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(folder.c_str()) != 0) return errno;
        return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST ? 0 : errno;
    }
    if ((st.st_mode & 07077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return errno;
    return 0;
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
        fd_.reset(::open((folder / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd_) {
            error_ = errorOf(errno);
            return;
        }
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

}  // namespace

// A record's memory file, mapped once per process and shared by every handle of the process to the
// object, with the process's part of the object's lock.
class RecordFile final {
  public:
    RecordFile(UniqueFd fd, ObjectRecord* record, std::uint64_t device, std::uint64_t inode)
        : fd_(std::move(fd)), record_(record), device_(device), inode_(inode) {}
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;
    ~RecordFile() { ::munmap(record_, sizeof(ObjectRecord)); }

    int fd() const noexcept { return fd_.get(); }
    ObjectRecord* record() const noexcept { return record_; }
    std::uint64_t device() const noexcept { return device_; }
    std::uint64_t inode() const noexcept { return inode_; }

    void lock() {
        mutex_.lock();
        lockFd(fd_.get());
    }
    void unlock() {
        ::flock(fd_.get(), LOCK_UN);
        mutex_.unlock();
    }

  private:
    UniqueFd fd_;
    ObjectRecord* record_;
    std::uint64_t device_;
    std::uint64_t inode_;
    std::mutex mutex_;
};

namespace {

// The records this process has mapped, by identity. Never destroyed: handles may close while the process
// exits.
class OpenRecords final {
  public:
    std::shared_ptr<RecordFile> find(std::uint64_t device, std::uint64_t inode) {
        std::lock_guard lock(mutex_);
        const auto it = records_.find({device, inode});
        if (it == records_.end()) return nullptr;
        std::shared_ptr<RecordFile> record = it->second.lock();
        if (!record) records_.erase(it);
        return record;
    }
    void add(const std::shared_ptr<RecordFile>& record) {
        std::lock_guard lock(mutex_);
        records_[{record->device(), record->inode()}] = record;
    }
    // The record this process holds under the name `plain`, whose file is `file`, once an open or create
    // made it the name's.
    void name(const std::filesystem::path& file, std::u16string_view plain,
              const std::shared_ptr<RecordFile>& record) {
        std::lock_guard lock(mutex_);
        names_[file] = Named{std::u16string(plain), record};
    }
    std::shared_ptr<RecordFile> named(const std::filesystem::path& file) {
        std::lock_guard lock(mutex_);
        const auto it = names_.find(file);
        if (it == names_.end()) return nullptr;
        std::shared_ptr<RecordFile> record = it->second.record.lock();
        if (!record) names_.erase(it);
        return record;
    }
    // Every name this process holds a record under, with its file.
    std::vector<std::pair<std::filesystem::path, std::u16string>> names() {
        std::lock_guard lock(mutex_);
        std::erase_if(names_, [](const auto& entry) { return entry.second.record.expired(); });
        std::vector<std::pair<std::filesystem::path, std::u16string>> out;
        for (const auto& [file, named] : names_)
            out.emplace_back(file, named.plain);
        return out;
    }

  private:
    struct Named {
        std::u16string plain;
        std::weak_ptr<RecordFile> record;
    };
    std::mutex mutex_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::weak_ptr<RecordFile>> records_;
    std::map<std::filesystem::path, Named> names_;
};

OpenRecords& openRecords() {
    static OpenRecords* records = new OpenRecords;
    return *records;
}

// Maps a record's memory file after checking that its size can no longer change: a file that could shrink
// would fault the next read. Returns 0 or an errno value.
int adoptRecord(UniqueFd fd, std::shared_ptr<RecordFile>& out) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno;
    const int seals = ::fcntl(fd.get(), F_GET_SEALS);
    if (seals < 0 || (seals & F_SEAL_SHRINK) == 0 || st.st_size < static_cast<off_t>(sizeof(ObjectRecord)))
        return EINVAL;
    void* p = ::mmap(nullptr, sizeof(ObjectRecord), PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (p == MAP_FAILED) return errno;
    out = std::make_shared<RecordFile>(std::move(fd), static_cast<ObjectRecord*>(p),
                                       static_cast<std::uint64_t>(st.st_dev), st.st_ino);
    openRecords().add(out);
    return 0;
}

// A fresh, zero-filled record, its memory reserved and its size sealed. Returns 0 or an errno value.
int makeRecord(std::shared_ptr<RecordFile>& out) {
    UniqueFd fd(::memfd_create("kdx-object", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd) return errno;
    if (::ftruncate(fd.get(), sizeof(ObjectRecord)) != 0) return errno;
    if (const int err = ::posix_fallocate(fd.get(), 0, sizeof(ObjectRecord))) return err;
    if (::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) return errno;
    return adoptRecord(std::move(fd), out);
}

// The content of a name file, when it is whole.
bool readName(int fd, NameFile& name) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(sizeof(NameFile)))
        return false;
    return ::pread(fd, &name, sizeof(NameFile), 0) == static_cast<ssize_t>(sizeof(NameFile)) &&
           name.magic == kNameMagic && name.version == kVersion;
}

// Writes the name of a record that lists its holders. Called with the record's lock held. Returns 0 or an
// errno value.
int writeName(int fd, const RecordFile& memory) {
    NameFile name{kNameMagic, kVersion, memory.device(), memory.inode(), {}};
    std::size_t n = 0;
    for (const HolderSlot& slot : memory.record()->holders)
        if (slot.pid != 0) name.finders[n++] = Finder{slot.pid, slot.recordFd, slot.startTime};
    const ssize_t written = ::pwrite(fd, &name, sizeof(NameFile), 0);
    if (written < 0) return errno;
    return written == static_cast<ssize_t>(sizeof(NameFile)) ? 0 : ENOSPC;
}

bool leadsTo(const NameFile& name, const RecordFile& memory) {
    return name.recordDevice == memory.device() && name.recordInode == memory.inode();
}

// The record a name leads to, through this process's own mapping or a live holder's descriptor; null when
// no holder is left to lead there. `refused` tells that a live holder's descriptor could not be opened (a
// process this one may not look into): the name is then held, not free.
std::shared_ptr<RecordFile> findRecord(const NameFile& name, bool& refused) {
    refused = false;
    if (std::shared_ptr<RecordFile> own = openRecords().find(name.recordDevice, name.recordInode)) return own;
    for (const Finder& finder : name.finders) {
        if (finder.pid == 0 || finder.fd < 0 || !processAlive(finder.pid, finder.startTime)) continue;
        const std::string path = "/proc/" + std::to_string(finder.pid) + "/fd/" + std::to_string(finder.fd);
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        if (!fd && (errno == EACCES || errno == EPERM)) refused = true;
        struct stat st {};
        if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_ino != name.recordInode ||
            static_cast<std::uint64_t>(st.st_dev) != name.recordDevice)
            continue;
        std::shared_ptr<RecordFile> found;
        if (adoptRecord(std::move(fd), found) == 0) return found;
    }
    return nullptr;
}

// Writes a fresh name file that leads to the record, its descriptor in `out`. Called with the namespace
// lock held and the name free. Returns 0 or the platform's error; a failed name leaves no file.
DWORD publishName(const std::filesystem::path& file, RecordFile& memory, UniqueFd& out) {
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return errorOf(errno);
    creationStep(CreationStep::FileCreated);
    // The blocks are reserved before the content is written, so a full file system fails here and the
    // file never stays half-written.
    int err = ::fchmod(fd.get(), 0600) != 0 ? errno : ::posix_fallocate(fd.get(), 0, sizeof(NameFile));
    if (err == 0) {
        creationStep(CreationStep::FileSized);
        std::lock_guard lock(memory);
        err = writeName(fd.get(), memory);
    }
    if (err == 0) {
        out = std::move(fd);
        return 0;
    }
    ::unlink(file.c_str());
    return errorOf(err);
}

// Drops the holders that have died; returns how many live holders remain. Called with the record's lock
// held.
std::size_t reclaimDeadHolders(ObjectRecord& record) noexcept {
    std::size_t live = 0;
    const DWORD self = GetCurrentProcessId();
    for (HolderSlot& slot : record.holders) {
        if (slot.pid == 0) continue;
        if (slot.pid == self || processAlive(slot.pid, slot.startTime))
            ++live;
        else
            slot = HolderSlot{0, 0, 0, -1, -1};
    }
    return live;
}

// Whether the record is a whole object that a live process still holds.
bool heldObject(RecordFile& memory) {
    std::lock_guard lock(memory);
    const ObjectRecord& record = *memory.record();
    return record.magic == kMagic && record.version == kVersion && reclaimDeadHolders(*memory.record()) != 0;
}

// Tells why a name cannot be reached, naming the object and its file, so whoever reads the process's
// output sees which object of the prefix is damaged.
void sayDamaged(std::u16string_view plain, const std::filesystem::path& file, DWORD error) {
    const std::string line = "kdx: the named object " + toUtf8(plain) +
                             " cannot be reached: " + file.string() +
                             " is not a name file of the objects folder (" + std::to_string(error) + ")\n";
    OutputDebugStringW(toUtf16(line).c_str());
}

// Where the name leads, with the namespace lock held: the live object in `memory` and the name file's
// descriptor in `nameFd`; a null `memory` when the name is free, whatever was left under it removed. A
// name that leads nowhere while this process holds a live object under it (its file was removed, emptied
// or overwritten) is given back to that object, so every process finds by the name the object its holders
// use; `restored` tells so. A name that leads to another live object is left to it. Returns 0 or the
// platform's error.
DWORD findNamed(std::u16string_view plain, const std::filesystem::path& file, UniqueFd& nameFd,
                std::shared_ptr<RecordFile>& memory, bool& restored) {
    restored = false;
    memory = nullptr;
    nameFd.reset(::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (nameFd) {
        struct stat st {};
        if (::fstat(nameFd.get(), &st) != 0) return errorOf(errno);
        if (!S_ISREG(st.st_mode)) {  // the name is held by something not ours
            sayDamaged(plain, file, ERROR_INVALID_HANDLE);
            return ERROR_INVALID_HANDLE;
        }
        NameFile found{};
        bool refused = false;
        if (st.st_uid == ::getuid() && readName(nameFd.get(), found)) memory = findRecord(found, refused);
        if (!memory && refused) return ERROR_ACCESS_DENIED;
        if (memory && heldObject(*memory)) return 0;
        // No live holder leads anywhere from this name, or its creator died before it was whole: the name
        // is free, and the file goes.
        memory = nullptr;
        nameFd.reset();
        ::unlink(file.c_str());
    } else if (errno != ENOENT) {
        // A folder, a link or a device node under the name is not ours either.
        const bool notOurs = errno == EISDIR || errno == ELOOP || errno == ENXIO;
        const DWORD error = notOurs ? ERROR_INVALID_HANDLE : errorOf(errno);
        sayDamaged(plain, file, error);
        return error;
    }
    std::shared_ptr<RecordFile> own = openRecords().named(file);
    if (!own || !heldObject(*own)) return 0;
    if (const DWORD err = publishName(file, *own, nameFd)) return err;
    memory = std::move(own);
    restored = true;
    return 0;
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

NamedRecord::NamedRecord(std::filesystem::path file, std::shared_ptr<RecordFile> memory)
    : file_(std::move(file)), memory_(std::move(memory)), record_(memory_->record()) {}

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

    UniqueFd nameFd;
    std::shared_ptr<RecordFile> memory;
    bool restored = false;
    if (const DWORD err = findNamed(plain, file, nameFd, memory, restored)) return err;
    if (memory) {
        std::unique_ptr<NamedRecord> held(new NamedRecord(file, std::move(memory)));
        RecordLock lock(*held);
        const ObjectRecord& record = *held->record_;
        if (record.kind != create.kind) return ERROR_INVALID_HANDLE;
        const DWORD all = record.kind == ObjectKind::Mapping ? 0xF001F : EVENT_ALL_ACCESS;
        const DWORD asked = resolveAccess(desiredAccess, all);
        if (record.creatorUid != ::getuid() && (asked & ~record.othersAccess) != 0)
            return ERROR_ACCESS_DENIED;
        if (held->registerHolder() != 0) return ERROR_GEN_FAILURE;  // the holder table is full
        // The name lists this process's descriptor too; the name it had already leads here.
        static_cast<void>(writeName(nameFd.get(), *held->memory_));
        openRecords().name(file, plain, held->memory_);
        existed = true;
        out = std::move(held);
        return 0;
    }
    if (disposition == Disposition::OpenExisting) return ERROR_FILE_NOT_FOUND;

    if (int err = makeRecord(memory)) return errorOf(err);
    std::unique_ptr<NamedRecord> held(new NamedRecord(file, std::move(memory)));
    {
        RecordLock lock(*held);
        ObjectRecord& record = *held->record_;
        // The record is fresh and zero-filled; every field not set here starts at 0.
        for (HolderSlot& slot : record.holders)
            slot.fd = -1;
        record.kind = create.kind;
        record.creatorUid = ::getuid();
        record.othersAccess = create.othersAccess;
        if (create.fill) create.fill(record);
        static_cast<void>(held->registerHolder());  // a fresh table always has room
        record.version = kVersion;
        record.magic = kMagic;
    }
    // Nobody finds the record before the name is written, and nobody reads the name before the namespace
    // lock is given up.
    held->registered_ = false;
    if (DWORD err = publishName(file, *held->memory_, nameFd)) return err;
    held->registered_ = true;
    openRecords().name(file, plain, held->memory_);
    existed = false;
    out = std::move(held);
    return 0;
}

NamedRecord::~NamedRecord() {
    if (!registered_) return;
    // Without the namespace lock the holder slot is still given up, but the name stays: a later open finds
    // no live holder and removes it.
    NamespaceLock guard(file_.parent_path());
    RecordLock lock(*this);
    const DWORD pid = GetCurrentProcessId();
    for (HolderSlot& slot : record_->holders) {
        if (slot.pid != pid) continue;
        if (--slot.handles == 0) slot = HolderSlot{0, 0, 0, -1, -1};
        break;
    }
    const std::size_t live = reclaimDeadHolders(*record_);
    if (guard.error() != 0) return;
    UniqueFd nameFd(::open(file_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    NameFile found{};
    if (!nameFd || !readName(nameFd.get(), found) || !leadsTo(found, *memory_)) return;  // not ours now
    if (live == 0)
        ::unlink(file_.c_str());
    else
        static_cast<void>(writeName(nameFd.get(), *memory_));
}

void NamedRecord::lock() {
    memory_->lock();
}

void NamedRecord::unlock() {
    memory_->unlock();
}
void NamedRecord::setOwnFd(int fd) noexcept {
    const DWORD pid = GetCurrentProcessId();
    for (HolderSlot& slot : record_->holders)
        if (slot.pid == pid) slot.fd = fd;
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
    *free = HolderSlot{pid, 1, currentProcessStartTime(), -1, memory_->fd()};
    registered_ = true;
    return 0;
}

}  // namespace plat::detail

namespace plat {

std::size_t RestoreObjectNames() {
    using namespace detail;
    std::size_t restored = 0;
    for (const auto& [file, plain] : openRecords().names()) {
        const std::filesystem::path folder = file.parent_path();
        if (ensureFolder(folder) != 0) continue;
        NamespaceLock guard(folder);
        if (guard.error()) continue;
        UniqueFd nameFd;
        std::shared_ptr<RecordFile> memory;
        bool again = false;
        if (findNamed(plain, file, nameFd, memory, again) == 0 && again) ++restored;
    }
    return restored;
}

}  // namespace plat
