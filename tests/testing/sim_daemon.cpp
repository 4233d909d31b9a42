#include "tests/testing/sim_daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include "sim/daemon_host.h"

extern char** environ;

namespace kdx::testing {

SimDaemon::SimDaemon(const std::filesystem::path& config, const std::vector<std::string>& args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    errors_ = ::memfd_create("kdx-simd-stderr", MFD_CLOEXEC);
    if (errors_ >= 0) posix_spawn_file_actions_adddup2(&actions, errors_, 2);
    std::vector<std::string> words{KDX_SIMD_PATH};
    if (!config.empty()) words.insert(words.end(), {"--config", config.native()});
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, words[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(out[0]);
    if (line.rfind("ready ", 0) == 0) {
        control_ = line.substr(6);
        return;
    }
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) {
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
    }
}

std::string SimDaemon::errors() const {
    std::string text;
    char block[512];
    ssize_t n;
    for (off_t at = 0; errors_ >= 0 && (n = ::pread(errors_, block, sizeof block, at)) > 0; at += n)
        text.append(block, static_cast<std::size_t>(n));
    return text;
}

SimDaemon::~SimDaemon() {
    if (errors_ >= 0) ::close(errors_);
    if (pid_ <= 0) return;
    if (control_.empty() || command("quit") != "ok") ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

std::string SimDaemon::command(const std::string& line) {
    return sim::sendDaemonCommand(control_, line);
}

}  // namespace kdx::testing
