/*
 * Emulates folder listing and file deletion over the native filesystem. FindFirstFileW maps the
 * folder part of a virtual path to a native one and reads every matching entry at once through
 * readMatches. It answers the first entry and registers the listing in the process-wide Listings
 * set. The handle is the listing's address, and FindNextFileW and FindClose accept it only while
 * it is in that set. Every error is reported through SetLastError as a platform number.
 */
#include "platform/files/find_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/base/mutex.h"
#include "platform/base/utf.h"
#include "platform/base/win32_error.h"
#include "platform/files/native_file.h"
#include "platform/files/virtual_path.h"

namespace plat {
namespace {

struct FoundEntry {
    std::u16string name;
    DWORD attributes;
    std::uint64_t size;
};

// The entries of one listing, read when it was opened.
struct Listing {
    // Index of the entry to hand out next; FindFirstFileW has already taken entry 0.
    std::vector<FoundEntry> entries;
    std::size_t next = 0;
};

// The listings handed out, so a stale or foreign handle is refused instead of followed.
class Listings final {
  public:
    HANDLE add(std::unique_ptr<Listing> listing) {
        MutexLock lock(mutex_);
        // Ownership passes to live_, and the pointer itself becomes the handle.
        Listing* raw = listing.release();
        live_.insert(raw);
        return raw;
    }
    // Takes the listing's next entry into `entry`; ERROR_NO_MORE_FILES after the last.
    DWORD next(HANDLE find, FoundEntry& entry) {
        MutexLock lock(mutex_);
        // The handle is looked up rather than dereferenced, so a closed or made-up value gets
        // ERROR_INVALID_HANDLE.
        const auto it = live_.find(static_cast<Listing*>(find));
        if (it == live_.end()) return ERROR_INVALID_HANDLE;
        Listing& listing = **it;
        if (listing.next >= listing.entries.size()) return ERROR_NO_MORE_FILES;
        entry = listing.entries[listing.next++];
        return ERROR_SUCCESS;
    }
    bool close(HANDLE find) {
        // Declared before the lock, so the listing is destroyed after the mutex has been released.
        std::unique_ptr<Listing> gone;
        MutexLock lock(mutex_);
        const auto it = live_.find(static_cast<Listing*>(find));
        if (it == live_.end()) return false;
        gone.reset(*it);
        live_.erase(it);
        return true;
    }

  private:
    Mutex mutex_;
    std::set<Listing*> live_ PLAT_GUARDED_BY(mutex_);
};

Listings& listings() {
    static Listings* all = new Listings;  // outlives every static that may still close a listing
    return *all;
}

// Only ASCII letters are folded; any other character compares by its exact code unit.
char16_t fold(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c;
}

DWORD attributesOf(const struct stat& st) {
    // The stat is taken without following links, so a link to a folder reports as a link.
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    if (S_ISREG(st.st_mode)) return FILE_ATTRIBUTE_NORMAL;
    if (S_ISLNK(st.st_mode)) return FILE_ATTRIBUTE_REPARSE_POINT;
    return FILE_ATTRIBUTE_DEVICE;
}

void fill(const FoundEntry& entry, WIN32_FIND_DATAW& data) {
    // Zeroing first leaves a terminator after the name, which readMatches keeps below MAX_PATH
    // characters.
    data = {};
    data.dwFileAttributes = entry.attributes;
    data.nFileSizeHigh = static_cast<DWORD>(entry.size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(entry.size);
    std::copy(entry.name.begin(), entry.name.end(), data.cFileName);
}

// Reads the matching entries of `folder` in name order; 0 or an errno value.
int readMatches(const std::filesystem::path& folder, std::u16string_view pattern,
                std::vector<FoundEntry>& out) {
    int raw;
    do {
        raw = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) return errno;
    // On success the DIR owns the descriptor, so raw is closed by hand only when fdopendir fails.
    DIR* dir = ::fdopendir(raw);
    if (!dir) {
        const int err = errno;
        ::close(raw);
        return err;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> owned(dir, ::closedir);
    while (const dirent* d = ::readdir(dir)) {
        const std::string_view native = d->d_name;
        if (native == "." || native == "..") continue;
        std::u16string name = toUtf16(native);
        // A name that is not UTF-8 cannot be given back to open or delete it.
        if (name.size() >= MAX_PATH || toUtf8(name) != native || !detail::matchesFilePattern(pattern, name))
            continue;
        struct stat st {};
        // An entry that vanished or cannot be stat'ed is left out rather than failing the whole
        // listing.
        if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        out.push_back({std::move(name), attributesOf(st),
                       S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0});
    }
    // Entries are ordered by UTF-16 code units, so case matters: "B" sorts before "a".
    std::sort(out.begin(), out.end(),
              [](const FoundEntry& a, const FoundEntry& b) { return a.name < b.name; });
    return 0;
}

}  // namespace

bool detail::matchesFilePattern(std::u16string_view pattern, std::u16string_view name) {
    // Greedy with one step back to the last '*': enough, since a later '*' absorbs whatever an earlier
    // one would have.
    std::size_t p = 0, n = 0;
    std::size_t star = std::u16string_view::npos, resume = 0;
    // Trace of "*.txt" against "a.txt": the '*' records star 0 and resume 0. Then 'a' fails
    // against '.', so n restarts at 1 with p just after the star. ".txt" then matches, p reaches
    // the end, and the result is true.
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || fold(pattern[p]) == fold(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::u16string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "abc*" matches "abc".
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

HANDLE FindFirstFileW(const char16_t* pattern, WIN32_FIND_DATAW* data) {
    if (!pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::u16string_view text = pattern;
    const std::size_t slash = text.rfind(u'\\');
    // A pattern without a backslash has no folder part and is refused as a missing path.
    const auto folder = slash == text.npos ? std::nullopt : nativePath(text.substr(0, slash + 1));
    if (!folder) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto listing = std::make_unique<Listing>();
    if (const int err = readMatches(*folder, text.substr(slash + 1), listing->entries)) {
        // ENOENT and ENOTDIR mean the folder itself is missing or is not a folder.
        SetLastError(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : win32FromErrno(err));
        return INVALID_HANDLE_VALUE;
    }
    if (listing->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // The first entry is consumed before registration, so the first FindNextFileW call answers the
    // second entry.
    fill(listing->entries[listing->next++], *data);
    HANDLE find = listings().add(std::move(listing));
    SetLastError(ERROR_SUCCESS);
    return find;
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) {
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    FoundEntry entry;
    if (const DWORD error = listings().next(find, entry)) {
        SetLastError(error);
        return FALSE;
    }
    fill(entry, *data);
    return TRUE;
}

BOOL FindClose(HANDLE find) {
    if (!listings().close(find)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileW(const char16_t* path) {
    const auto native = path ? nativePath(path) : std::nullopt;
    if (!native) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    struct stat st {};
    if (::lstat(native->c_str(), &st) != 0) {
        const int err = errno;
        // A missing file whose folder is also missing is reported as a missing path; any other
        // case has its errno translated.
        SetLastError(err == ENOENT && !folderExists(std::u16string_view(path).substr(
                                          0, std::u16string_view(path).rfind(u'\\') + 1))
                         ? ERROR_PATH_NOT_FOUND
                         : win32FromErrno(err));
        return FALSE;
    }
    // unlink removes a link itself; a folder is not a file.
    if (S_ISDIR(st.st_mode) || ::unlink(native->c_str()) != 0) {
        // A folder is refused with access denied without unlink ever being called.
        const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        SetLastError(err == EISDIR ? ERROR_ACCESS_DENIED : win32FromErrno(err));
        return FALSE;
    }
    return TRUE;
}

}  // namespace plat
