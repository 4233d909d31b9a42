/*
 * Gives process handles and an owned child wrapper on top of process descriptors (pidfds).
 * OpenProcess and insertStartedChild wrap a descriptor in a ProcessObject and register it in the
 * handle table. That object counts as acquired once its descriptor polls readable, and it gives
 * the death watcher a duplicate descriptor so that waiters wake. GetExitCodeProcess peeks at the
 * exit status without reaping. Process spawns a child, keeps its descriptor and reaps the child in
 * wait(); stop(), which runs on destruction and on move assignment, kills and reaps a child that
 * was not yet reaped.
 */
#include "platform/kernel/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/base/win32_error.h"
#include "platform/files/virtual_path.h"
#include "platform/kernel/child_reaper.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/object_namespace.h"
#include "platform/kernel/process_executables.h"
#include "platform/kernel/process_info.h"
#include "platform/kernel/wait.h"

extern char** environ;

namespace plat::detail {
namespace {

// Zero-timeout poll: a pidfd turns readable (POLLIN) once its process has ended, so a positive
// count means ended; a poll error (-1) reads as still running.
bool pidfdEnded(int pidfd) {
    pollfd p{pidfd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

int exitCodeOf(const siginfo_t& info) {
    // A normal exit keeps its status, so exit(3) gives 3; for a signal death si_status holds the
    // signal, so SIGKILL (9) gives 137.
    return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

// A process opened for waiting. Its end is seen through the death watcher, which wakes its waiters.
class ProcessObject final : public KernelObject {
  public:
    enum class Child { NotOurs, ReapWhenClosed };
    explicit ProcessObject(UniquePidfd pidfd, Child child = Child::NotOurs)
        : pidfd_(std::move(pidfd)), child_(child) {}
    // A started child stays a zombie while a handle can still read its exit code, and no longer.
    ~ProcessObject() override {
        // Only children started here (insertStartedChild) pass their descriptor on to be reaped;
        // objects from OpenProcess keep NotOurs and only close theirs.
        if (child_ == Child::ReapWhenClosed) reapWhenEnded(std::move(pidfd_));
    }

    // No futex word carries the process state: the death watcher wakes waiters, and tryAcquire
    // polls the descriptor itself.
    FutexWord futex() noexcept override { return {&unused_, false}; }
    // Acquiring consumes nothing, so an ended process stays signalled for every waiter.
    bool tryAcquire() noexcept override { return pidfdEnded(pidfd_.get()); }
    void collectDeathWatches(std::vector<UniquePidfd>& pidfds) noexcept override {
        // A close-on-exec duplicate, so the watcher holds a descriptor of its own; a failed
        // duplicate just adds no watch.
        UniquePidfd copy(::fcntl(pidfd_.get(), F_DUPFD_CLOEXEC, 0));
        if (copy) pidfds.push_back(std::move(copy));
    }
    int pidfd() const noexcept { return pidfd_.get(); }

  private:
    UniquePidfd pidfd_;
    const Child child_;
    std::atomic<std::uint32_t> unused_{0};  // never moves: the watcher's word wakes process waiters
};

}  // namespace

// Started children get full access, and their object reaps them when the object is destroyed.
HANDLE insertStartedChild(UniquePidfd pidfd) {
    try {
        auto object = std::make_shared<ProcessObject>(std::move(pidfd), ProcessObject::Child::ReapWhenClosed);
        return insertHandle(std::move(object), PROCESS_ALL_ACCESS);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace plat::detail

namespace plat {

HANDLE OpenProcess(DWORD desiredAccess, BOOL, DWORD processId) {
    // Id 0 is refused before any descriptor is opened.
    if (processId == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    UniquePidfd pidfd = openProcessDescriptor(processId);
    if (!pidfd) {
        // ESRCH and EINVAL both mean the id names no process that can be opened, so both give 87;
        // other failures, such as running out of descriptors, are translated.
        SetLastError(errno == ESRCH || errno == EINVAL ? ERROR_INVALID_PARAMETER : win32FromErrno(errno));
        return nullptr;
    }
    try {
        auto object = std::make_shared<detail::ProcessObject>(std::move(pidfd));
        // The requested access is resolved against PROCESS_ALL_ACCESS; a null handle from the
        // table is reported like a failed allocation.
        HANDLE handle =
            detail::insertHandle(std::move(object), detail::resolveAccess(desiredAccess, PROCESS_ALL_ACCESS));
        if (handle) return handle;
    } catch (const std::bad_alloc&) {
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
    const auto object = detail::lookupHandleAs<detail::ProcessObject>(process);
    // A valid handle with a null exitCode gives 87; a missing or non-process handle gives 6.
    if (!object || !exitCode) {
        SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // While the descriptor is not readable the process still runs, and waitid is not needed.
    if (!detail::pidfdEnded(object->pidfd())) {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    siginfo_t info{};
    // WNOWAIT leaves the child to be reaped by its owner.
    if (::waitid(P_PIDFD, static_cast<id_t>(object->pidfd()), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    *exitCode = static_cast<DWORD>(detail::exitCodeOf(info));
    return TRUE;
}

Process::Process(Process&& other) noexcept
    : pidfd_(std::move(other.pidfd_)), pid_(other.pid_), reaped_(other.reaped_), exitCode_(other.exitCode_) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // Any child this object still holds is killed and reaped before the other's is taken over.
        stop();
        pidfd_ = std::move(other.pidfd_);
        pid_ = other.pid_;
        reaped_ = other.reaped_;
        exitCode_ = other.exitCode_;
    }
    return *this;
}

Process::~Process() {
    stop();
}

// Reports failure as an errno value and replaces `out` only on success.
int Process::start(const std::filesystem::path& program, std::span<const std::string> arguments, Process& out,
                   std::u16string_view currentFolder) {
    std::optional<std::filesystem::path> folder;
    if (!currentFolder.empty()) {
        folder = nativePath(currentFolder);
        // A virtual folder that nativePath cannot map is reported as ENOENT.
        if (!folder) return ENOENT;
    }
    std::vector<char*> argv;
    // argv[0] is the program path itself; the arguments are copied because posix_spawn takes
    // non-const char pointers.
    std::string path = program.string();
    argv.push_back(path.data());
    std::vector<std::string> copies(arguments.begin(), arguments.end());
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (int err = ::posix_spawn_file_actions_init(&actions)) return err;
    // Destroys the file actions on every return path below.
    const std::unique_ptr<posix_spawn_file_actions_t, int (*)(posix_spawn_file_actions_t*)> owned(
        &actions, ::posix_spawn_file_actions_destroy);
    // The change of folder fails the spawn itself, so a missing folder is an error here, not the child's.
    if (folder) ::posix_spawn_file_actions_addchdir_np(&actions, folder->c_str());
    pid_t pid = 0;
    // posix_spawn returns its error code and does not set errno.
    if (int err = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ)) return err;
    // Only this process reaps the child, so its id cannot be reused before the descriptor is open.
    UniquePidfd pidfd = openProcessDescriptor(static_cast<DWORD>(pid));
    if (!pidfd) {
        // errno is saved before kill and waitpid can change it; without a descriptor no Process
        // could own the child, so it is killed and reaped at once.
        const int err = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return err;
    }
    // Built in a temporary and moved in, so the move assignment stops any child `out` held before.
    Process started;
    started.pidfd_ = std::move(pidfd);
    started.pid_ = static_cast<DWORD>(pid);
    out = std::move(started);
    return 0;
}

// With no child the answer is false; once reaped it is true at once, and the stored exit code is
// kept for later calls.
bool Process::wait(DWORD milliseconds) {
    if (!pidfd_) return false;
    if (reaped_) return true;
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        int timeout = -1;
        if (milliseconds != INFINITE) {
            const ULONGLONG spent = GetTickCount64() - start;
            // The remaining time is recomputed on each pass so retries after EINTR do not stretch
            // the bound: 1000 ms with 300 spent polls for 700, and once past the bound it polls
            // with 0.
            timeout = spent >= milliseconds ? 0 : static_cast<int>(milliseconds - spent);
        }
        pollfd p{pidfd_.get(), POLLIN, 0};
        const int rc = ::poll(&p, 1, timeout);
        if (rc > 0) break;
        if (rc == 0) return false;
        // Only an interrupted poll is retried; any other poll error gives false.
        if (errno != EINTR) return false;
    }
    siginfo_t info{};
    // The descriptor already shows the end, so this blocking waitid returns promptly and reaps; it
    // is retried on EINTR.
    while (::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED) != 0)
        if (errno != EINTR) return false;
    exitCode_ = detail::exitCodeOf(info);
    reaped_ = true;
    return true;
}

int Process::kill(int signal) const {
    // After reaping, the descriptor's process is gone, so nothing is sent and the answer is ESRCH.
    if (!pidfd_ || reaped_) return ESRCH;
    return signalProcessDescriptor(pidfd_, signal);
}

void Process::stop() noexcept {
    // wait(INFINITE) reaps the killed child, so a destroyed owner leaves no zombie behind.
    if (!pidfd_ || reaped_) return;
    kill(SIGKILL);
    wait(INFINITE);
}

}  // namespace plat
