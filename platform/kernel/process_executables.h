#pragma once
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/kernel/process_info.h"

// The file names of the programs processes run: the base name of the executable (/proc/<pid>/exe), not
// the command name a process may set for itself. Processes whose executable cannot be read (another
// account's, kernel threads, zombies) have none. Any thread.
namespace plat {

struct ProcessExecutable {
    DWORD processId;
    std::u16string name;
};

// Every running process with a readable executable, with its base name. Returns 0 or an errno value when
// the process list cannot be read at all.
PLAT_API int listProcessExecutables(std::vector<ProcessExecutable>& out);

// True when two executable file names are one, compared without case as the platform compares file names.
PLAT_API bool sameExecutableName(std::u16string_view a, std::u16string_view b) noexcept;

// Opens a descriptor of the process and reads its executable's base name while that descriptor shows the
// process still running, so the name is the descriptor's process's and never that of a later process that
// reused the id. Returns 0 or an errno value (ESRCH: no such process, or it ended meanwhile).
PLAT_API int openProcessExecutable(DWORD processId, UniquePidfd& pidfd, std::u16string& name);

// Sends `signal` to the process of a descriptor. Returns 0 or an errno value (ESRCH once it has ended).
PLAT_API int signalProcessDescriptor(const UniquePidfd& pidfd, int signal);

}  // namespace plat
