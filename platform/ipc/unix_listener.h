#pragma once
#include <filesystem>
#include "platform/base/export.h"
#include "platform/base/unique_fd.h"
#include "platform/ipc/unix_connection.h"

namespace plat {

// A Unix stream socket listening at a path of the prefix. The socket file is owner-only (0600) from the
// moment it exists, whatever the process's umask, and the umask is never changed: another thread may be
// creating files at the same time.
class PLAT_API UnixListener final {
  public:
    UnixListener() = default;

    // Binds and listens at `path` (of any length); whatever was left at the path is replaced. 0 or an
    // errno value (ENAMETOOLONG for a name no address can hold). The file stays when the listener goes:
    // its owner removes it. Any thread.
    static int listen(const std::filesystem::path& path, int backlog, UnixListener& listener);

    explicit operator bool() const noexcept { return fd_.valid(); }
    // For poll() only; the listener keeps it.
    int descriptor() const noexcept { return fd_.get(); }

    // Takes one waiting connection (blocks until there is one), with its peer's credentials: 0 or an
    // errno value. Any thread.
    int accept(UnixConnection& connection) const;

  private:
    explicit UnixListener(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace plat
