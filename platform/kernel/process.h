#pragma once
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/kernel/kernel_types.h"
#include "platform/kernel/process_info.h"

namespace plat {

// Opens a process by id for a liveness wait: its handle is signalled when the process has ended (a zombie
// counts as ended). Null with 87 when no process has the id. Any thread.
PLAT_API HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);

// STILL_ACTIVE (259) while the process runs; once it ended, its exit code (128 + the signal number when a
// signal ended it) for a child of this process. The exit code of another parent's child cannot be read:
// FALSE with 50. FALSE with 6 for a handle that is not a process's. Any thread.
PLAT_API BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);

// A child process this process started, owned: the owner waits for it with a bound and reaps it. Destroying
// an owner whose child still runs kills the child (SIGKILL) and reaps it, so no test or tool leaves one
// behind. Owner thread only.
class PLAT_API Process final {
  public:
    Process() = default;
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    // Starts `program` (argument 0 is its path) with `arguments` and this process's environment, in
    // `currentFolder` (a virtual path; empty: this process's current folder). Returns 0 or an errno value
    // (ENOENT also for a folder that is missing or not a drive path, ENOTDIR for one that is a file).
    static int start(const std::filesystem::path& program, std::span<const std::string> arguments,
                     Process& out, std::u16string_view currentFolder = {});

    DWORD id() const noexcept { return pid_; }
    bool started() const noexcept { return pidfd_.valid(); }

    // Waits up to `milliseconds` (INFINITE: no bound) for the child to end and reaps it; true when it ended.
    bool wait(DWORD milliseconds);
    // After wait() answered true: the exit status, or 128 + the signal number when a signal ended it.
    int exitCode() const noexcept { return exitCode_; }
    // Sends a signal (SIGKILL to stop it for good). Returns 0 or an errno value.
    int kill(int signal) const;

  private:
    void stop() noexcept;

    UniquePidfd pidfd_;
    DWORD pid_ = 0;
    bool reaped_ = false;
    int exitCode_ = 0;
};

}  // namespace plat

namespace plat::detail {
// A handle of a child this process started and does not own (CreateProcessW): GetExitCodeProcess reads its
// exit code while a handle is open, and the child is reaped once the last one has closed. Null when memory
// runs out (the child is then reaped when it ends). Any thread.
HANDLE insertStartedChild(UniquePidfd pidfd);
}  // namespace plat::detail
