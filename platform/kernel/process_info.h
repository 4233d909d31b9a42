#pragma once
#include <cstdint>
#include <filesystem>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/base/unique_fd.h"

// Facts about processes that name their identity across time: a process id is reused after its process
// ends, but a process id together with the start time names one process for good.
namespace plat {

// The start time of a process, in clock ticks since boot. Returns 0 or an errno value (ESRCH when no such
// process runs; a zombie still has its start time). Any thread.
PLAT_API int processStartTime(DWORD processId, std::uint64_t& startTime);

// True when the process with this id and start time still runs (not ended, not a zombie). Any thread.
PLAT_API bool processAlive(DWORD processId, std::uint64_t startTime);

// The start time of the calling process, read once. Any thread.
PLAT_API std::uint64_t currentProcessStartTime();

// A process descriptor (pidfd): readable once its process has ended; it closes like any descriptor.
using UniquePidfd = UniqueFd;

// Opens a process descriptor (close-on-exec) for the process; invalid, with errno set, on failure. Any
// thread.
PLAT_API UniquePidfd openProcessDescriptor(DWORD processId);

// The native path of the running executable; empty when it cannot be read. Any thread.
PLAT_API std::filesystem::path executablePath();

}  // namespace plat
