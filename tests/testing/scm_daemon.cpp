/*
 * Runs kdx-scmd as a child of the test and helps with the processes it manages. The constructor
 * starts it with its standard output kept, drains that output on a thread, and takes the socket
 * from its first line; terminate and the destructor stop and reap it. processEnds watches a
 * process that is not a child through a pidfd, and placeTestService links a program into drive C.
 */
#include "tests/testing/scm_daemon.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include "tests/testing/daemon_process.h"

namespace kdx::testing {

ScmDaemon::ScmDaemon(const std::vector<std::string>& args) {
    std::vector<std::string> words{KDX_SCMD_PATH};
    words.insert(words.end(), args.begin(), args.end());
    StartedDaemon started = startDaemon(std::move(words), true);
    if (started.output >= 0)
        drain_ = std::thread([fd = started.output] {
            char block[512];
            while (::read(fd, block, sizeof block) > 0) {
            }
            ::close(fd);
        });
    pid_ = started.pid;
    errors_ = started.errors;
    // "ready " is 6 characters: a first line "ready /run/s" gives the socket /run/s; any other
    // first line means the daemon did not start, and it is reaped at once.
    if (started.firstLine.rfind("ready ", 0) == 0)
        socket_ = started.firstLine.substr(6);
    else
        exitCode_ = reapDaemon(pid_);
}

ScmDaemon::~ScmDaemon() {
    // Terminating first lets the drain reach end of file; joining first would wait while the
    // daemon still holds the pipe open.
    terminate();
    if (drain_.joinable()) drain_.join();
    if (errors_ >= 0) ::close(errors_);
}

std::string ScmDaemon::errors() const {
    return readErrors(errors_);
}

int ScmDaemon::terminate() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        exitCode_ = reapDaemon(pid_);
    }
    return exitCode_;
}

bool processEnds(pid_t pid) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // ESRCH means there is no such process, so it has already ended; any other failure answers
    // false.
    if (fd < 0) return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    int n;
    // A signal interrupting poll restarts the full 30 s wait.
    while ((n = ::poll(&p, 1, 30000)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    return n == 1;
}

void placeTestService(const std::filesystem::path& driveC, const std::filesystem::path& program) {
    const std::filesystem::path folder = driveC / "svc";
    std::filesystem::create_directories(folder);
    // create_symlink throws when the link already exists, so this runs once per prefix.
    std::filesystem::create_symlink(program, folder / "kdx-test-service");
}

}  // namespace kdx::testing
