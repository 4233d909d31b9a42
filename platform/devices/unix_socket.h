#pragma once
#include <filesystem>
#include "platform/base/export.h"
#include "platform/base/unique_fd.h"

// Unix stream sockets at a path of the prefix, as the simulated devices and their daemons use them.
namespace plat {

// Binds and listens on `path` (a socket left there is replaced), owner-only: 0 or an errno value.
// Any thread.
PLAT_API int listenOnSocket(const std::filesystem::path& path, int backlog, UniqueFd& fd);

// Connects to `path`: 0 or an errno value (ENAMETOOLONG for a path a socket address cannot hold).
// Any thread.
PLAT_API int connectToSocket(const std::filesystem::path& path, UniqueFd& fd);

}  // namespace plat
