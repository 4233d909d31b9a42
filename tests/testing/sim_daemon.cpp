/*
 * Runs kdx-simd as a child of the test and talks to it through its control path. The constructor
 * puts --config before the extra arguments and takes the control path from a first line "ready
 * <path>". command sends one line there; the destructor asks the daemon to quit and reaps it.
 */
#include "tests/testing/sim_daemon.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include "sim/daemon_host.h"
#include "tests/testing/daemon_process.h"

namespace kdx::testing {

SimDaemon::SimDaemon(const std::filesystem::path& config, const std::vector<std::string>& args) {
    std::vector<std::string> words{KDX_SIMD_PATH};
    if (!config.empty()) words.insert(words.end(), {"--config", config.native()});
    words.insert(words.end(), args.begin(), args.end());
    StartedDaemon started = startDaemon(std::move(words));
    pid_ = started.pid;
    errors_ = started.errors;
    if (started.firstLine.rfind("ready ", 0) == 0)
        control_ = started.firstLine.substr(6);
    else
        exitCode_ = reapDaemon(pid_);
}

std::string SimDaemon::errors() const {
    return readErrors(errors_);
}

SimDaemon::~SimDaemon() {
    if (errors_ >= 0) ::close(errors_);
    if (pid_ <= 0) return;
    // With no control path, or any answer but "ok" to quit, the daemon is killed; waitpid then
    // reaps it either way.
    if (control_.empty() || command("quit") != "ok") ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

std::string SimDaemon::command(const std::string& line) {
    return sim::sendDaemonCommand(control_, line);
}

}  // namespace kdx::testing
