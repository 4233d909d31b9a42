/*
 * Starts a service program as a forked child that calls execve directly on the program's native
 * path. The command line's program is resolved inside the prefix and checked, and the arguments,
 * environment and pointer arrays are all built before the fork. The child takes its own session
 * and a parent-death kill, gets the channel at descriptor 3 with every higher descriptor closed,
 * and execs with an empty signal mask.
 */
#include "platform/service/service_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>
#include "platform/base/utf.h"
#include "platform/base/win32_error.h"
#include "platform/files/virtual_path.h"
#include "platform/kernel/process_info.h"
#include "platform/kernel/process_start.h"
#include "platform/service/service_protocol.h"
#include "platform/service/start_order.h"

extern char** environ;

namespace plat::detail {
namespace {

// The child finds its channel on this descriptor; the environment variable names the same number.
constexpr int kChannelDescriptor = 3;

// stat failing with EACCES gives access denied and any other stat failure file not found; a
// non-regular file or one the manager may not execute gives access denied.
DWORD programError(const std::string& program) {
    struct stat info {};
    if (::stat(program.c_str(), &info) != 0)
        return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    if (!S_ISREG(info.st_mode) || ::access(program.c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;
    return 0;
}

// The manager's environment with the channel's variable set to the channel's descriptor.
std::vector<std::string> serviceEnvironment() {
    const std::string prefix = std::string(kServiceChannelVariable) + "=";
    std::vector<std::string> entries;
    // Every entry except an existing channel variable is copied, and the variable is appended
    // once, so the child sees exactly one.
    for (char** at = environ; at && *at; ++at)
        if (std::strncmp(*at, prefix.c_str(), prefix.size()) != 0) entries.emplace_back(*at);
    entries.push_back(prefix + std::to_string(kChannelDescriptor));
    return entries;
}

// The nullptr-ended array execve takes; the pointers alias the strings, which must outlive the
// array unchanged.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> list;
    for (std::string& s : strings)
        list.push_back(s.data());
    list.push_back(nullptr);
    return list;
}

}  // namespace

DWORD spawnServiceProcess(std::u16string_view imagePath, int channel, pid_t& pid, UniqueFd& pidfd) {
    std::u16string virtualProgram;
    if (const DWORD error = serviceProgram(imagePath, virtualProgram)) return error;
    const auto native = nativePath(virtualProgram);
    if (!native) return ERROR_FILE_NOT_FOUND;
    const std::string program = native->string();
    if (const DWORD error = programError(program)) return error;

    // Everything the child needs is made before the fork: after it, only calls safe in a child of a
    // threaded process run there.
    std::vector<std::string> arguments;
    for (const std::u16string& word : splitCommandLine(imagePath))
        arguments.push_back(toUtf8(word));
    std::vector<std::string> environment = serviceEnvironment();
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    const pid_t manager = ::getpid();

    const pid_t child = ::fork();
    if (child < 0) return win32FromErrno(errno);
    if (child == 0) {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != manager) ::_exit(127);  // the manager ended before the signal was armed
        // dup2 of a descriptor onto itself would keep its close-on-exec flag, so a channel already
        // at 3 has the flag cleared instead.
        if (channel == kChannelDescriptor) {
            ::fcntl(channel, F_SETFD, 0);
        } else if (::dup2(channel, kChannelDescriptor) < 0) {
            ::_exit(127);
        }
        ::syscall(SYS_close_range, kChannelDescriptor + 1, ~0U, 0);
        // The forking thread's signal mask would survive fork and exec, so it is emptied first.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    // 0 is returned even when the child's exec fails later; that shows up as the child's exit with
    // 127.
    pid = child;
    pidfd = openProcessDescriptor(static_cast<DWORD>(child));
    return 0;
}

}  // namespace plat::detail
