#include "platform/files/prefix.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include "platform/files/known_folders.h"
#include "platform/files/virtual_path.h"

namespace plat {
namespace {

int makeFolder(const std::filesystem::path& folder, mode_t mode) {
    if (::mkdir(folder.c_str(), mode) == 0 || errno == EEXIST) return 0;
    return errno;
}

std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

// The prefix belongs to its account alone: the machine in it (objects, registry, sockets) trusts whoever can
// reach it. A prefix made by other means (mkdir -p) is closed to others; one of another account, or one
// another account could have written in, is refused.
int makeOwnersFolder(const std::filesystem::path& root) {
    if (::mkdir(root.c_str(), 0700) == 0) return 0;
    if (errno != EEXIST) return errno;
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (st.st_uid != ::getuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return EACCES;
    if ((st.st_mode & 07077) != 0 && ::chmod(root.c_str(), 0700) != 0) return errno;
    return 0;
}

}  // namespace

std::filesystem::path prefixRoot() {
    if (const char* prefix = std::getenv("KDX_PREFIX"); prefix && *prefix) return prefix;
    const std::filesystem::path home = homeFolder();
    return home.empty() ? home : home / ".kdx";
}

int createPrefix(const std::filesystem::path& root) {
    if (root.empty()) return EINVAL;
    if (int err = makeOwnersFolder(root)) return err;
    if (int err = makeFolder(root / "drive_c", 0755)) return err;

    // The known folders, each created with its parents, as a fresh system has them.
    static constexpr KnownFolder kFolders[] = {
        KnownFolder::Windows,         KnownFolder::System,         KnownFolder::CommonAppData,
        KnownFolder::PublicDocuments, KnownFolder::ProgramFiles,   KnownFolder::ProgramFilesX86,
        KnownFolder::CommonFiles,     KnownFolder::CommonFilesX86,
    };
    const std::filesystem::path driveC = root / "drive_c";
    for (KnownFolder folder : kFolders) {
        std::filesystem::path native = driveC;
        const std::u16string path = knownFolderPath(folder);
        std::u16string_view rest = std::u16string_view(path).substr(3);  // after "C:\"
        while (!rest.empty()) {
            const std::size_t cut = rest.find(u'\\');
            native /= std::u16string(rest.substr(0, cut));
            if (int err = makeFolder(native, 0755)) return err;
            rest = cut == std::u16string_view::npos ? std::u16string_view() : rest.substr(cut + 1);
        }
    }
    return 0;
}

}  // namespace plat
