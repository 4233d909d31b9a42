#pragma once
#include <sys/types.h>
#include <string_view>
#include "platform/base/types.h"
#include "platform/base/unique_fd.h"

namespace plat::detail {

// Starts the program of a record's command line (`imagePath`, split by the platform's rules, no shell,
// no search path) as a child of the manager: in a session of its own, with the manager's environment and
// standard streams, the channel at descriptor 3 (named by KDX_SERVICE_CHANNEL) and nothing else, and
// killed when the manager ends (the parent-death signal). That signal follows the thread that starts the
// child, so only the manager's main thread, which lives as long as the manager, may call this.
// 0 with the child's id and a process descriptor of it, or 2 (no program file inside the prefix's drives),
// 5 (not an executable file), or another platform number.
DWORD spawnServiceProcess(std::u16string_view imagePath, int channel, pid_t& pid, UniqueFd& pidfd);

}  // namespace plat::detail
