/*
 * Writes files and answers folder queries for virtual paths. Each call maps the path with
 * nativePath, then uses POSIX calls; the plain helpers return errno values, and the platform calls
 * set a last error through win32FromErrno. writeFile goes through openForWrite and writeAll, while
 * replaceFile writes a sibling file and renames it over the target.
 */
#include "platform/files/native_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <string>
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/base/win32_error.h"
#include "platform/files/virtual_path.h"

namespace plat {

int openForWrite(const std::filesystem::path& file, WriteMode mode, UniqueFd& fd) {
    return openForWriteAt(AT_FDCWD, file, mode, fd);
}

int openForWriteAt(int folder, const std::filesystem::path& name, WriteMode mode, UniqueFd& fd) {
    // O_NONBLOCK keeps a planted FIFO from blocking the open; it is cleared once the file is known regular.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    flags |= mode == WriteMode::Append ? O_APPEND : 0;
    int raw;
    do {
        // A signal retries the open; any other failure returns its errno and makes no descriptor.
        raw = ::openat(folder, name.c_str(), flags, 0666);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) return errno;
    UniqueFd owned(raw);

    struct stat st {};
    if (::fstat(owned.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    // F_SETFL sets the status flags to just O_APPEND or none, which clears O_NONBLOCK so later
    // writes block normally.
    if (::fcntl(owned.get(), F_SETFL, mode == WriteMode::Append ? O_APPEND : 0) != 0) return errno;
    // Emptying comes after the regular-file check, so nothing else is ever truncated; fd changes
    // only on success.
    if (mode == WriteMode::Replace && ::ftruncate(owned.get(), 0) != 0) return errno;
    fd = std::move(owned);
    return 0;
}

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // A short write leaves the rest for the next pass.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int writeFile(std::u16string_view virtualPath, std::string_view bytes, WriteMode mode) {
    const auto native = nativePath(virtualPath);
    if (!native) return ENOENT;
    UniqueFd fd;
    if (int err = openForWrite(*native, mode, fd)) return err;
    return writeAll(fd.get(), bytes);
}

int replaceFile(std::u16string_view virtualPath, std::string_view bytes) {
    const auto native = nativePath(virtualPath);
    if (!native) return ENOENT;
    static std::atomic<unsigned> counter{0};
    std::filesystem::path fresh = *native;
    // The pid keeps processes apart and the atomic counter keeps threads apart, as in
    // "a.ini.new-4242-0"; with O_EXCL, a name that already exists fails rather than being reused.
    fresh += ".new-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    int raw;
    do {
        raw = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) return errno;
    UniqueFd fd(raw);
    int err = writeAll(fd.get(), bytes);
    // rename swaps the name in one step, so readers see the old file or the new one, never a mix.
    if (!err && ::rename(fresh.c_str(), native->c_str()) != 0) err = errno;
    if (err) ::unlink(fresh.c_str());
    return err;
}

DWORD GetFileAttributesW(const char16_t* virtualPath) {
    const auto native = virtualPath ? nativePath(virtualPath) : std::nullopt;
    if (!native) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st {};
    if (::stat(native->c_str(), &st) != 0) {
        const int err = errno;
        // ENOENT becomes ERROR_PATH_NOT_FOUND only when the parent folder is missing too:
        // C:\nope\x gives 3, while a missing file in an existing folder gets the mapped ENOENT.
        SetLastError(err == ENOENT && !std::filesystem::is_directory(native->parent_path())
                         ? ERROR_PATH_NOT_FOUND
                         : win32FromErrno(err));
        return INVALID_FILE_ATTRIBUTES;
    }
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

BOOL CreateDirectoryW(const char16_t* virtualPath, const void* /*security*/) {
    const auto native = virtualPath ? nativePath(virtualPath) : std::nullopt;
    if (!native) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // The mode is narrowed by the umask; an existing folder goes through win32FromErrno.
    if (::mkdir(native->c_str(), 0777) == 0) return TRUE;
    const int err = errno;
    SetLastError(err == ENOENT ? ERROR_PATH_NOT_FOUND : win32FromErrno(err));
    return FALSE;
}

bool folderExists(std::u16string_view virtualPath) {
    const auto native = nativePath(virtualPath);
    struct stat st {};
    return native && ::stat(native->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace plat
