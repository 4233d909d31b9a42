/*
 * Finds the processes of one program that run for a given test prefix by walking /proc, and waits
 * for them to end. processesOfPrefix keeps a /proc entry only when its exe link equals `program`
 * and its environment holds the exact entry KDX_PREFIX=<prefix>. awaitProcessesOfPrefixEnded takes
 * that list and watches each process through a pidfd.
 */
#include "tests/testing/prefix_processes.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <string>
#include <system_error>
#include "tests/testing/read_file.h"

namespace kdx::testing {

std::vector<pid_t> processesOfPrefix(const std::filesystem::path& program,
                                     const std::filesystem::path& prefix) {
    std::vector<pid_t> found;
    const std::string wanted = "KDX_PREFIX=" + prefix.string();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only all-digit names are processes; entries such as self or sys are skipped here.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        // An unreadable link, as for another user's process or one that ended meanwhile, gives an
        // empty path and fails the comparison.
        if (std::filesystem::read_symlink(entry.path() / "exe", ec) != program) continue;
        const std::string environment = readFile(entry.path() / "environ");
        // The environment is NUL-separated: "A=1\0KDX_PREFIX=/p\0" holds the entries "A=1" and
        // "KDX_PREFIX=/p"; a last entry without a NUL runs to the end of the text.
        for (std::size_t at = 0; at < environment.size();) {
            const std::size_t end = environment.find('\0', at);
            if (environment.substr(at, end - at) == wanted) found.push_back(std::stoi(name));
            at = end == std::string::npos ? environment.size() : end + 1;
        }
    }
    return found;
}

bool awaitProcessesOfPrefixEnded(const std::filesystem::path& program, const std::filesystem::path& prefix,
                                 std::chrono::milliseconds bound) {
    bool allEnded = true;
    for (const pid_t pid : processesOfPrefix(program, prefix)) {
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (pidfd < 0) continue;  // already gone
        pollfd ended{pidfd, POLLIN, 0};
        // The bound applies to each process in turn, so n processes can take up to n times bound;
        // the pidfd turns readable (POLLIN) once its process has ended.
        if (::poll(&ended, 1, static_cast<int>(bound.count())) != 1) {
            allEnded = false;
            ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
        }
        ::close(pidfd);
    }
    return allEnded;
}

}  // namespace kdx::testing
