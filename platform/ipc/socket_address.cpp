/*
 * Builds a Unix socket address for a path. A path that fits is copied with its terminator; a
 * longer one is rewritten as /proc/self/fd/<n>/<name>, with its folder opened and kept in folder_
 * so the name stays reachable.
 */
#include "platform/ipc/socket_address.h"

#include <fcntl.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace plat::detail {

int SocketAddress::resolve(const std::filesystem::path& path) {
    // Cleared first, so a second resolve drops the previous folder and any stale path bytes.
    address_ = {};
    address_.sun_family = AF_UNIX;
    folder_.reset();
    const std::string& native = path.native();
    // Strict less-than leaves room for the NUL.
    if (native.size() < sizeof(address_.sun_path)) {
        std::memcpy(address_.sun_path, native.c_str(), native.size() + 1);
        return 0;
    }
    const std::filesystem::path name = path.filename();
    if (name.empty()) return EINVAL;
    const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
    UniqueFd folder(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return errno;
    const int length = std::snprintf(address_.sun_path, sizeof(address_.sun_path), "/proc/self/fd/%d/%s",
                                     folder.get(), name.c_str());
    // snprintf reports the full length, so a result at or past the buffer size means the name was
    // cut.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof(address_.sun_path)) return ENAMETOOLONG;
    // Kept only on success; on any failure the folder descriptor closes here.
    folder_ = std::move(folder);
    return 0;
}

}  // namespace plat::detail
