#include "platform/memory/file_mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include "platform/base/last_error.h"
#include "platform/base/mutex.h"
#include "platform/base/named_thread.h"
#include "platform/base/process_ids.h"
#include "platform/base/unique_fd.h"
#include "platform/base/win32_error.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/object_namespace.h"

namespace plat::detail {
namespace {

// A region of the address space that maps `length` bytes of a memory file from `offset`.
struct Region {
    void* base;
    std::size_t length;
    std::uint64_t offset;
    int protection;
    bool present = false;  // prefaulted whole once: a view that gets the region back has every page
};

// A mapping's memory file, shared by every handle of the process that names the same memory, and the
// regions of its views that were unmapped while a handle still held it. A view of a range that was mapped
// before gets its region back: a fresh region costs a page fault on every page the caller touches and a
// shootdown of the other processors' translations when it goes, which a client's buffer that the process
// maps, fills and unmaps sheet after sheet would pay for every page of every sheet. A parked region stays
// open to access (closing and reopening it costs as much as a fresh one): it only maps memory the process
// holds a handle to anyway, and every parked region goes with the last handle.
class MemoryFile final {
  public:
    explicit MemoryFile(UniqueFd fd) : fd_(std::move(fd)), sealedSize_(sealedSize(fd_.get())) {}
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile() {
        for (const Region& region : parked_)
            ::munmap(region.base, region.length);
    }

    int get() const noexcept { return fd_.get(); }

    // The memory's size in bytes, or the errno value of a failure to learn it. Every mapping's memory is
    // sealed against shrinking and growing when it is made, so its size is read once; a file without those
    // seals is asked each time.
    int size(std::uint64_t& bytes) const noexcept {
        if (!sealedSize_) return fileSize(fd_.get(), bytes);
        bytes = *sealedSize_;
        return 0;
    }

    // A parked region of exactly this range and protection, taken out of the parked ones; false when none.
    bool takeParked(std::uint64_t offset, std::size_t length, int protection, Region& region) {
        MutexLock lock(mutex_);
        for (auto it = parked_.begin(); it != parked_.end(); ++it) {
            if (it->offset != offset || it->length != length || it->protection != protection) continue;
            region = *it;
            parked_.erase(it);
            return true;
        }
        return false;
    }

    // Keeps an unmapped view's region for the next view of its range; the oldest beyond the bound go.
    void park(const Region& region) {
        Region evicted{};
        {
            MutexLock lock(mutex_);
            parked_.push_back(region);
            if (parked_.size() <= kMaxParked) return;
            evicted = parked_.front();
            parked_.pop_front();
        }
        ::munmap(evicted.base, evicted.length);
    }

  private:
    // A block buffer's blocks, its whole view and a few more.
    static constexpr std::size_t kMaxParked = 64;

    static int fileSize(int fd, std::uint64_t& bytes) noexcept {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return errno;
        bytes = static_cast<std::uint64_t>(st.st_size);
        return 0;
    }
    static std::optional<std::uint64_t> sealedSize(int fd) noexcept {
        constexpr int kFixed = F_SEAL_SHRINK | F_SEAL_GROW;
        const int seals = ::fcntl(fd, F_GET_SEALS);
        std::uint64_t bytes = 0;
        if (seals < 0 || (seals & kFixed) != kFixed || fileSize(fd, bytes) != 0) return std::nullopt;
        return bytes;
    }

    UniqueFd fd_;
    const std::optional<std::uint64_t> sealedSize_;
    Mutex mutex_;
    std::deque<Region> parked_ PLAT_GUARDED_BY(mutex_);
};
using SharedMemory = std::shared_ptr<MemoryFile>;

// The memory files of the named mappings this process holds, by the memory's identity. The holder table
// publishes one descriptor per process, so every handle of the process to one name must keep that same
// descriptor open: a handle with a descriptor of its own would leave the published one dangling once the
// handle that published it closed, and the name could no longer be opened.
class OpenMemories final {
  public:
    SharedMemory find(std::uint64_t device, std::uint64_t inode) {
        MutexLock lock(mutex_);
        const auto it = memories_.find({device, inode});
        if (it == memories_.end()) return nullptr;
        SharedMemory memory = it->second.lock();
        if (!memory) memories_.erase(it);
        return memory;
    }
    void add(std::uint64_t device, std::uint64_t inode, const SharedMemory& memory) {
        MutexLock lock(mutex_);
        memories_[{device, inode}] = memory;
    }

  private:
    Mutex mutex_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::weak_ptr<MemoryFile>> memories_
        PLAT_GUARDED_BY(mutex_);
};

OpenMemories& openMemories() {
    static OpenMemories* memories = new OpenMemories;
    return *memories;
}

class MappingObject final : public KernelObject {
  public:
    MappingObject(SharedMemory memory, bool writable, std::unique_ptr<NamedRecord> named)
        : memory_(std::move(memory)), writable_(writable), named_(std::move(named)) {}

    bool waitable() const noexcept override { return false; }
    FutexWord futex() noexcept override { return {&unused_, false}; }
    bool tryAcquire() noexcept override { return false; }
    bool creatorUid(std::uint32_t& uid) const noexcept override {
        uid = named_ ? named_->record().creatorUid : ::getuid();
        return true;
    }

    int fd() const noexcept { return memory_->get(); }
    const SharedMemory& memory() const noexcept { return memory_; }
    bool writable() const noexcept { return writable_; }

  private:
    SharedMemory
        memory_;  // released after named_, so the descriptor published in the holder table stays valid
    bool writable_;
    std::unique_ptr<NamedRecord> named_;
    std::atomic<std::uint32_t> unused_{0};
};

struct View {
    Region region;
    std::weak_ptr<MemoryFile> memory;  // parks the region on unmap while a handle holds the memory
};

// Views by the address handed out; never destroyed (views may be unmapped while the process exits).
class ViewTable final {
  public:
    void add(void* address, View view) {
        MutexLock lock(mutex_);
        views_[address] = view;
    }
    bool take(const void* address, View& view) {
        MutexLock lock(mutex_);
        const auto it = views_.find(address);
        if (it == views_.end()) return false;
        view = it->second;
        views_.erase(it);
        return true;
    }
    bool find(const void* address, View& view) {
        MutexLock lock(mutex_);
        const auto it = views_.find(address);
        if (it == views_.end()) return false;
        view = it->second;
        return true;
    }
    void markPresent(const void* address) {
        MutexLock lock(mutex_);
        if (const auto it = views_.find(address); it != views_.end()) it->second.region.present = true;
    }

  private:
    Mutex mutex_;
    std::map<const void*, View> views_ PLAT_GUARDED_BY(mutex_);
};

ViewTable& views() {
    static ViewTable* table = new ViewTable;
    return *table;
}

HANDLE fail(DWORD error) {
    SetLastError(error);
    return nullptr;
}

// A fresh sealed memory file of `size` bytes. Returns 0 or an errno value.
int makeMemory(std::uint64_t size, UniqueFd& out) {
    UniqueFd fd(::memfd_create("kdx-mapping", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd) return errno;
    if (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) return errno;
    if (::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) return errno;
    out = std::move(fd);
    return 0;
}

// Opens the memory of a published mapping through a live holder's descriptor; the inode recorded at creation
// proves it is the same memory and not whatever took the descriptor's number since. Called with the lock
// held.
UniqueFd openPublished(const ObjectRecord& record) {
    for (const HolderSlot& slot : record.holders) {
        if (slot.pid == 0 || slot.fd < 0) continue;
        const std::string path = "/proc/" + std::to_string(slot.pid) + "/fd/" + std::to_string(slot.fd);
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        struct stat st {};
        if (fd && ::fstat(fd.get(), &st) == 0 && st.st_ino == record.mappingInode &&
            static_cast<std::uint64_t>(st.st_dev) == record.mappingDevice)
            return fd;
    }
    return UniqueFd();
}

HANDLE publish(std::shared_ptr<MappingObject> object, DWORD access, DWORD lastError) {
    HANDLE handle = insertHandle(std::move(object), access);
    if (!handle) return fail(ERROR_NOT_ENOUGH_MEMORY);
    SetLastError(lastError);
    return handle;
}

// Opens (or, with `create`, creates) a named mapping.
HANDLE openNamed(const char16_t* name, Disposition disposition, DWORD access, std::uint64_t size,
                 bool writable) {
    UniqueFd memory;
    if (disposition == Disposition::CreateOrOpen)
        if (int err = makeMemory(size, memory)) return fail(win32FromErrno(err));
    struct stat st {};
    if (memory) ::fstat(memory.get(), &st);
    const CreateParams create{ObjectKind::Mapping, 0, [&](ObjectRecord& record) {
                                  record.mappingSize = size;
                                  record.mappingDevice = static_cast<std::uint64_t>(st.st_dev);
                                  record.mappingInode = st.st_ino;
                                  record.state = writable ? 1 : 0;
                              }};
    std::unique_ptr<NamedRecord> named;
    bool existed = false;
    if (DWORD err = NamedRecord::open(name, disposition, access, create, named, existed)) return fail(err);
    SharedMemory shared;
    {
        RecordLock lock(*named);
        const ObjectRecord& record = named->record();
        if (existed) {
            writable = record.state != 0;
            shared = openMemories().find(record.mappingDevice, record.mappingInode);
            if (!shared) {
                memory = openPublished(record);
                if (!memory) return fail(ERROR_FILE_NOT_FOUND);
            }
        }
        if (!shared) {
            shared = std::make_shared<MemoryFile>(std::move(memory));
            openMemories().add(record.mappingDevice, record.mappingInode, shared);
        }
        named->setOwnFd(shared->get());
    }
    auto object = std::make_shared<MappingObject>(std::move(shared), writable, std::move(named));
    return publish(std::move(object), access, existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
}

}  // namespace
}  // namespace plat::detail

namespace plat {

HANDLE CreateFileMappingW(HANDLE file, const SECURITY_ATTRIBUTES*, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, const char16_t* name) {
    const std::uint64_t size = (std::uint64_t{maximumSizeHigh} << 32) | maximumSizeLow;
    const DWORD page = protect & 0xFF;
    if (file != INVALID_HANDLE_VALUE || size == 0 || (page != PAGE_READWRITE && page != PAGE_READONLY))
        return detail::fail(ERROR_INVALID_PARAMETER);
    const bool writable = page == PAGE_READWRITE;
    try {
        if (name && *name)
            return detail::openNamed(name, detail::Disposition::CreateOrOpen, FILE_MAP_ALL_ACCESS, size,
                                     writable);
        UniqueFd memory;
        if (int err = detail::makeMemory(size, memory)) return detail::fail(win32FromErrno(err));
        return detail::publish(
            std::make_shared<detail::MappingObject>(std::make_shared<detail::MemoryFile>(std::move(memory)),
                                                    writable, nullptr),
            FILE_MAP_ALL_ACCESS, ERROR_SUCCESS);
    } catch (const std::bad_alloc&) {
        return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

HANDLE OpenFileMappingW(DWORD desiredAccess, BOOL, const char16_t* name) {
    if (!name || !*name) return detail::fail(ERROR_INVALID_PARAMETER);
    const DWORD access = detail::resolveAccess(desiredAccess, FILE_MAP_ALL_ACCESS);
    try {
        return detail::openNamed(name, detail::Disposition::OpenExisting, access, 0, false);
    } catch (const std::bad_alloc&) {
        return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

void* MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                    std::size_t bytes) {
    DWORD granted = 0;
    const auto object = detail::lookupHandleAs<detail::MappingObject>(mapping, &granted);
    if (!object) return detail::fail(ERROR_INVALID_HANDLE);
    const bool write = (desiredAccess & (FILE_MAP_WRITE | FILE_MAP_COPY)) != 0;
    if ((write && (!(granted & FILE_MAP_WRITE) || !object->writable())) ||
        (!write && !(granted & FILE_MAP_READ)))
        return detail::fail(ERROR_ACCESS_DENIED);
    std::uint64_t size = 0;
    if (const int err = object->memory()->size(size)) return detail::fail(win32FromErrno(err));
    const std::uint64_t offset = (std::uint64_t{offsetHigh} << 32) | offsetLow;
    if (offset >= size || bytes > size - offset) return detail::fail(ERROR_ACCESS_DENIED);
    const std::size_t length = bytes ? bytes : static_cast<std::size_t>(size - offset);
    const std::uint64_t pageSize = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t base = offset & ~(pageSize - 1);
    const std::size_t delta = static_cast<std::size_t>(offset - base);
    const int protection = PROT_READ | (write ? PROT_WRITE : 0);
    const std::size_t span = length + delta;
    detail::Region region{};
    if (!object->memory()->takeParked(base, span, protection, region)) {
        void* mapped = ::mmap(nullptr, span, protection, MAP_SHARED, object->fd(), static_cast<off_t>(base));
        if (mapped == MAP_FAILED) return detail::fail(win32FromErrno(errno));
        region = {mapped, span, base, protection};
    }
    void* address = static_cast<unsigned char*>(region.base) + delta;
    try {
        detail::views().add(address, {region, object->memory()});
    } catch (const std::bad_alloc&) {
        ::munmap(region.base, span);
        return detail::fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    return address;
}

BOOL UnmapViewOfFile(const void* address) {
    detail::View view{};
    if (!detail::views().take(address, view)) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    if (const detail::SharedMemory memory = view.memory.lock())
        memory->park(view.region);
    else
        ::munmap(view.region.base, view.region.length);
    return TRUE;
}

namespace {

// The view of `address` if it may be prefaulted; else false with the error prefaultView gives.
bool prefaultableView(const void* address, detail::View& view) {
    if (!detail::views().find(address, view)) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return false;
    }
    if (!(view.region.protection & PROT_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

bool prefaultRegion(const detail::Region& region) {
    if (::madvise(region.base, region.length, MADV_POPULATE_WRITE) == 0) return true;
    if (errno != EINVAL) {
        SetLastError(win32FromErrno(errno));
        return false;
    }
    // A kernel that knows no such advice: a write fault on each page that changes nothing, atomic so that
    // another process writing the same memory meanwhile loses nothing.
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    auto* bytes = static_cast<unsigned char*>(region.base);
    for (std::size_t at = 0; at < region.length; at += page)
        __atomic_fetch_or(bytes + at, static_cast<unsigned char>(0), __ATOMIC_RELAXED);
    return true;
}

}  // namespace

bool prefaultView(const void* address) {
    detail::View view{};
    if (!prefaultableView(address, view)) return false;
    // Asking the kernel again for pages already present costs about as much as it saves.
    if (view.region.present) return true;
    if (!prefaultRegion(view.region)) return false;
    detail::views().markPresent(address);
    return true;
}

BackgroundPrefault::BackgroundPrefault(const void* address) {
    detail::View view{};
    if (!prefaultableView(address, view)) return;
    // While the thread holds the memory, an unmap of the view parks its region instead of unmapping it, so
    // the thread never touches an address that went. A view whose handles are all closed is unmapped at
    // once: that one is prefaulted here and now.
    detail::SharedMemory memory = view.memory.lock();
    if (!memory) {
        prefaultRegion(view.region);
        return;
    }
    startedBy_ = ::getpid();
    worker_ = startNamedThread(
        "kdx-prefault", [region = view.region, memory = std::move(memory)] { prefaultRegion(region); });
}

BackgroundPrefault& BackgroundPrefault::operator=(BackgroundPrefault&& other) noexcept {
    if (this != &other) {
        wait();
        worker_ = std::move(other.worker_);
        startedBy_ = other.startedBy_;
    }
    return *this;
}

BackgroundPrefault::~BackgroundPrefault() {
    wait();
}

void BackgroundPrefault::wait() {
    if (!worker_.joinable()) return;
    if (startedBy_ == ::getpid())
        worker_.join();
    else
        worker_.detach();
}

bool fileMappingSize(HANDLE mapping, ULONGLONG& size) {
    const auto object = detail::lookupHandleAs<detail::MappingObject>(mapping);
    std::uint64_t bytes = 0;
    if (!object || object->memory()->size(bytes) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    size = bytes;
    return true;
}

}  // namespace plat
