#pragma once
#include <sys/socket.h>
#include <sys/un.h>
#include <filesystem>
#include "platform/base/unique_fd.h"

namespace plat::detail {

// The address of a Unix socket at a path of any length. A socket address holds about a hundred bytes of
// path; a longer path is reached through a descriptor of its folder, as "/proc/self/fd/<n>/<name>".
//
// Why that form: the other way to shorten a path, changing the working folder and using the bare name,
// changes it for every thread of the process, and the service and the panel are threaded. The /proc form
// touches nothing shared (it needs /proc, which the suite's machines have); the folder descriptor is
// opened O_PATH (it needs no read permission) and kept open for as long as this object lives, so bind or
// connect must happen before it goes.
class SocketAddress final {
  public:
    // 0 or an errno value: ENAMETOOLONG when even the folder form cannot hold the name, EINVAL for a path
    // without a name, or what opening the folder gave.
    int resolve(const std::filesystem::path& path);

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }
    socklen_t size() const { return sizeof(address_); }

  private:
    sockaddr_un address_{};
    UniqueFd folder_;
};

}  // namespace plat::detail
