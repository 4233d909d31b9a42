#include "platform/files/private_profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include "platform/base/last_error.h"
#include "platform/base/mutex.h"
#include "platform/base/unique_fd.h"
#include "platform/base/win32_error.h"
#include "platform/files/ini_document.h"
#include "platform/files/native_file.h"
#include "platform/files/virtual_path.h"

namespace plat {
namespace {

constexpr std::size_t kMaxFileSize = 16u << 20;  // larger than any INI file; refuses runaway input

std::optional<std::filesystem::path> profilePath(const char16_t* file) {
    if (!file || !*file) return std::nullopt;
    const std::u16string_view name(file);
    const bool drive = name.size() >= 2 && name[1] == u':';
    // "kdx.ini" becomes C:\Windows\kdx.ini and "sub\a.ini" becomes C:\Windows\sub\a.ini.
    return nativePath(drive ? std::u16string(name) : u"C:\\Windows\\" + std::u16string(name));
}

std::filesystem::path lockFileOf(const std::filesystem::path& file) {
    std::filesystem::path lock = file;
    // The lock has its own file because writes rename a new data file over the old one; a lock on
    // the data file would stay behind on the replaced file.
    lock += ".lock";
    return lock;
}

int openNoFollow(const std::filesystem::path& file, int flags, UniqueFd& fd) {
    int raw;
    do {
        // O_NOFOLLOW makes a link at the last component fail with ELOOP; fd is set only on
        // success.
        raw = ::open(file.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) return errno;
    fd.reset(raw);
    return 0;
}

int lockFd(int fd, int operation) {
    while (::flock(fd, operation) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

// The lock files held by ProfileFileLock, with the thread that holds each; calls of that thread on the
// file run under it instead of locking again (a second flock from this process would wait for itself).
class HeldLocks final {
  public:
    // depth counts nested ProfileFileLock objects on the owning thread; fd keeps the flock until
    // the entry is erased.
    struct Held {
        UniqueFd fd;
        std::thread::id owner;
        int depth = 0;
    };
    bool heldByThisThread(const std::filesystem::path& lock) {
        MutexLock guard(mutex_);
        const auto it = held_.find(lock);
        return it != held_.end() && it->second.owner == std::this_thread::get_id();
    }
    bool reenter(const std::filesystem::path& lock) {
        MutexLock guard(mutex_);
        const auto it = held_.find(lock);
        if (it == held_.end() || it->second.owner != std::this_thread::get_id()) return false;
        ++it->second.depth;
        return true;
    }
    void add(const std::filesystem::path& lock, UniqueFd fd) {
        MutexLock guard(mutex_);
        held_[lock] = Held{std::move(fd), std::this_thread::get_id(), 1};
    }
    void leave(const std::filesystem::path& lock) {
        MutexLock guard(mutex_);
        const auto it = held_.find(lock);
        if (it != held_.end() && --it->second.depth == 0) held_.erase(it);  // closing the descriptor unlocks
    }

  private:
    Mutex mutex_;
    std::map<std::filesystem::path, Held> held_ PLAT_GUARDED_BY(mutex_);
};

HeldLocks& heldLocks() {
    // Allocated once and never destroyed, so it stays usable by ProfileFileLock destructors that
    // run during exit.
    static HeldLocks* const locks = new HeldLocks();
    return *locks;
}

// The lock one call takes: none when this thread holds the file's ProfileFileLock.
class CallLock final {
  public:
    // With this thread's ProfileFileLock on the file, nothing is opened; otherwise the lock lasts
    // until this object is destroyed and fd_ closes.
    CallLock(const std::filesystem::path& file, int operation) {
        const std::filesystem::path lock = lockFileOf(file);
        if (heldLocks().heldByThisThread(lock)) return;
        // A ProfileFileLock held by another thread of this process makes this flock wait, since
        // flock locks belong to each separate open.
        if (openNoFollow(lock, O_RDWR | O_CREAT, fd_) == 0)
            error_ = lockFd(fd_.get(), operation);
        else
            error_ = errno;
    }
    int error() const { return error_; }

  private:
    UniqueFd fd_;
    int error_ = 0;
};

// Reads the whole file; ENOENT when it is missing, ELOOP for a link, EINVAL for anything but a file.
int readFile(const std::filesystem::path& file, std::string& bytes, struct stat& st) {
    UniqueFd fd;
    // O_NONBLOCK keeps a FIFO at the path from blocking the open; the type check then refuses it.
    if (int err = openNoFollow(file, O_RDONLY | O_NONBLOCK, fd)) return err;
    if (::fstat(fd.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    // The size is checked before reading and again as bytes arrive, so a file that grows during
    // the read is also refused past 16 MiB.
    if (static_cast<std::size_t>(st.st_size) > kMaxFileSize) return EFBIG;
    bytes.clear();
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        bytes.append(chunk, static_cast<std::size_t>(n));
        if (bytes.size() > kMaxFileSize) return EFBIG;
    }
}

std::optional<std::u16string> readKey(const char16_t* file, const char16_t* section, const char16_t* key) {
    const auto native = profilePath(file);
    // An unmappable file, a null section or key, or a failed read all give nothing, which callers
    // turn into their default.
    if (!native || !section || !key) return std::nullopt;
    CallLock lock(*native, LOCK_SH);  // a failed lock still reads: the rename keeps the file whole
    std::string bytes;
    struct stat st {};
    if (readFile(*native, bytes, st) != 0) return std::nullopt;
    return detail::IniDocument::parse(bytes).get(section, key);
}

// Replaces `file` with `bytes`: a temporary file beside it, given the old file's owner and mode, then a
// rename. When the owner cannot be kept (another user's file), the file is rewritten in place instead;
// the exclusive lock keeps readers out meanwhile.
int replaceFile(const std::filesystem::path& file, std::string_view bytes, const struct stat* old) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp;
    UniqueFd fd;
    for (;;) {
        temp = file;
        // A name such as "win.ini.4242.3.tmp"; an existing name only moves the counter on, while
        // any other error gives up.
        temp += "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
        const int err = openNoFollow(temp, O_WRONLY | O_CREAT | O_EXCL, fd);
        if (err == 0) break;
        if (err != EEXIST) return err;
    }
    const auto discard = [&](int err) {
        ::unlink(temp.c_str());
        return err;
    };
    if (old) {
        // If fchown fails, as for another user's file, the temporary is dropped and the file is
        // emptied and rewritten in place.
        if (::fchown(fd.get(), old->st_uid, old->st_gid) != 0) {
            discard(0);
            UniqueFd inPlace;
            if (int err = openForWrite(file, WriteMode::Replace, inPlace)) return err;
            return writeAll(inPlace.get(), bytes);
        }
        // The permission bits, set-id and sticky bits included, are copied; a new file keeps 0666
        // less the umask.
        if (::fchmod(fd.get(), old->st_mode & 07777) != 0) return discard(errno);
    }
    if (int err = writeAll(fd.get(), bytes)) return discard(err);
    // The data reaches the disk before the rename shows it under the file's name.
    if (::fsync(fd.get()) != 0) return discard(errno);
    if (::rename(temp.c_str(), file.c_str()) != 0) return discard(errno);
    return 0;
}

int writeKey(const std::filesystem::path& file, std::u16string_view section, std::u16string_view key,
             std::u16string_view value) {
    CallLock lock(file, LOCK_EX);
    if (lock.error()) return lock.error();
    std::string bytes;
    struct stat st {};
    const int readError = readFile(file, bytes, st);
    // A missing file starts an empty document, so the first write creates the file.
    if (readError != 0 && readError != ENOENT) return readError;
    detail::IniDocument doc = detail::IniDocument::parse(readError == 0 ? bytes : std::string());
    doc.set(section, key, value);
    return replaceFile(file, doc.serialize(), readError == 0 ? &st : nullptr);
}

}  // namespace

UINT GetPrivateProfileIntW(const char16_t* section, const char16_t* key, INT defaultValue,
                           const char16_t* file) {
    const auto text = readKey(file, section, key);
    // The default is only cast, so -1 comes back as 4294967295.
    if (!text) return static_cast<UINT>(defaultValue);
    std::u16string_view digits = *text;
    const bool negative = digits.starts_with(u'-');
    if (negative || digits.starts_with(u'+')) digits.remove_prefix(1);
    // A sign, then at least one digit: "abc", "+" and "" give the default.
    if (digits.empty() || digits.front() < u'0' || digits.front() > u'9')
        return static_cast<UINT>(defaultValue);
    UINT value = 0;
    for (char16_t c : digits) {
        // Reading stops at the first non-digit: "-12abc" reads 12 and returns 0u - 12
        // (4294967284); "0x10" gives 0.
        if (c < u'0' || c > u'9') break;
        value = value * 10 + static_cast<UINT>(c - u'0');  // wraps like the platform's 32-bit arithmetic
    }
    return negative ? 0u - value : value;
}

DWORD GetPrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* defaultValue,
                               char16_t* buffer, DWORD size, const char16_t* file) {
    // Without room for a terminator, 0 is returned and the last error is left unchanged.
    if (!buffer || size == 0) return 0;
    const auto text = readKey(file, section, key);
    std::u16string_view result;
    if (text) {
        result = *text;
        SetLastError(ERROR_SUCCESS);
    } else {
        result = defaultValue ? std::u16string_view(defaultValue) : std::u16string_view();
        // Only the default loses trailing spaces; get has already trimmed a found value.
        while (!result.empty() && result.back() == u' ')
            result.remove_suffix(1);
        SetLastError(ERROR_FILE_NOT_FOUND);
    }
    // With size 4, "abcdef" gives "abc" and 3, leaving one place for the terminator.
    const std::size_t count = std::min<std::size_t>(result.size(), size - 1);
    result.copy(buffer, count);
    buffer[count] = 0;
    return static_cast<DWORD>(count);
}

BOOL WritePrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* value,
                                const char16_t* file) {
    const auto native = profilePath(file);
    if (!section || !key || !value || !native) {
        // An unmappable file takes precedence over null arguments when the error is chosen.
        SetLastError(native ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    const int err = writeKey(*native, section, key, value);
    if (err == 0) return TRUE;
    // ENOENT (a missing folder) gives 3; a link or a non-file at the path gives access denied.
    SetLastError(err == ENOENT                   ? ERROR_PATH_NOT_FOUND
                 : err == ELOOP || err == EINVAL ? ERROR_ACCESS_DENIED
                                                 : win32FromErrno(err));
    return FALSE;
}

ProfileFileLock::ProfileFileLock(const char16_t* file) {
    const auto native = profilePath(file);
    if (!native) return;
    const std::filesystem::path lock = lockFileOf(*native);
    // A nested lock on the same thread only raises the count.
    if (heldLocks().reenter(lock)) {
        lockFile_ = lock;
        return;
    }
    UniqueFd fd;
    // On failure, lockFile_ stays empty and no lock is held.
    if (openNoFollow(lock, O_RDWR | O_CREAT, fd) != 0 || lockFd(fd.get(), LOCK_EX) != 0) return;
    heldLocks().add(lock, std::move(fd));
    lockFile_ = lock;
}

ProfileFileLock::~ProfileFileLock() {
    // leave closes the descriptor, releasing the flock, when the thread's outermost lock ends.
    if (locked()) heldLocks().leave(lockFile_);
}

}  // namespace plat
