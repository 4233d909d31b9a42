// The help file is reached from its drive's folder with openat, each folder on the way opened with
// O_NOFOLLOW | O_DIRECTORY relative to the one before and the file itself with O_NOFOLLOW, so a link planted
// anywhere below the drive fails the copy instead of redirecting it out of the prefix. The copy is written
// to a fresh name in the destination folder and renamed over the file's name: a link already at that name
// is replaced rather than followed, and a source that is its own destination is never truncated first.
#include "framework/utils/help_file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>
#include "platform/base/unique_fd.h"
#include "platform/base/utf.h"
#include "platform/files/native_file.h"
#include "platform/files/virtual_path.h"

namespace zrnutils {
namespace {

using plat::UniqueFd;

// A drive path taken apart: its drive's root ("x:\\") and the names below it. Nothing for a path that is
// not absolute on a drive or that the platform does not map, and for one whose ".." climbs above the root.
struct DrivePath {
    std::u16string root;
    std::vector<std::string> names;
};

std::optional<DrivePath> splitDrivePath(std::u16string_view path) {
    if (path.size() < 3 || (path[2] != u'\\' && path[2] != u'/')) return std::nullopt;
    const auto parts = plat::splitDrivePath(path, plat::AboveRoot::Refuse);
    if (!parts) return std::nullopt;
    DrivePath result{std::u16string(1, static_cast<char16_t>(parts->drive)) + u":\\", {}};
    for (std::u16string_view name : parts->components)
        result.names.push_back(plat::toUtf8(name));
    return result;
}

int openAt(int folder, const std::string& name, int flags) {
    int fd;
    do {
        fd = ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The folder of the drive's root and the first `count` names of `path`, none of them a link.
UniqueFd openFolder(const DrivePath& path, std::size_t count) {
    const auto drive = plat::nativePath(path.root);
    if (!drive) return UniqueFd();
    // The drive's own folder is part of the prefix's layout and is opened as it is.
    UniqueFd folder(::open(drive->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t i = 0; folder && i < count; ++i)
        folder.reset(openAt(folder.get(), path.names[i], O_RDONLY | O_DIRECTORY));
    return folder;
}

bool copyAll(int from, int to) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (plat::writeAll(to, std::string_view(buffer, static_cast<std::size_t>(n))) != 0) return false;
    }
}

}  // namespace

bool CopyHelpFile(std::u16string_view src, std::u16string_view dst) {
    const auto source = splitDrivePath(src);
    const auto target = splitDrivePath(dst);
    if (!source || !target || source->names.empty()) return false;

    const UniqueFd sourceFolder = openFolder(*source, source->names.size() - 1);
    if (!sourceFolder) return false;
    const std::string& name = source->names.back();
    // O_NONBLOCK: a planted FIFO must not block the open; only a regular file is read.
    const UniqueFd file(openAt(sourceFolder.get(), name, O_RDONLY | O_NONBLOCK));
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (::fcntl(file.get(), F_SETFL, 0) != 0) return false;

    const UniqueFd folder = openFolder(*target, target->names.size());
    if (!folder) return false;
    static std::atomic<unsigned> counter{0};
    const std::string fresh =
        "." + name + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    const UniqueFd copy(openAt(folder.get(), fresh, O_WRONLY | O_CREAT | O_EXCL));
    if (!copy) return false;
    if (copyAll(file.get(), copy.get()) &&
        ::renameat(folder.get(), fresh.c_str(), folder.get(), name.c_str()) == 0)
        return true;
    ::unlinkat(folder.get(), fresh.c_str(), 0);
    return false;
}

}  // namespace zrnutils
