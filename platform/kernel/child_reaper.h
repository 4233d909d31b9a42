#pragma once
#include "platform/kernel/process_info.h"

namespace plat::detail {

// Reaps the children this process started without owning them (CreateProcessW) once nobody holds a handle
// of them: a child that has ended is reaped at once, a running one by the thread "kdx-reaper" when it ends,
// so no zombie stays behind. The thread starts with the first running child and ends with the process.
// Any thread.
void reapWhenEnded(UniquePidfd pidfd);

}  // namespace plat::detail
