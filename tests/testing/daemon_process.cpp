/*
 * Spawns a program from its argument words with standard output on a pipe and standard error in an
 * anonymous memory file, optionally reading its first output line before returning. readErrors
 * reads that memory file back from the start, and reapDaemon waits for the program's exit.
 */
#include "tests/testing/daemon_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kdx::testing {

StartedDaemon startDaemon(std::vector<std::string> words, bool keepOutput, bool awaitFirstLine) {
    StartedDaemon started;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return started;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Standard error goes to a memory file, so the program never blocks on a full pipe and its
    // errors can be read at any time; if the file cannot be made, standard error is inherited.
    started.errors = ::memfd_create("daemon-stderr", MFD_CLOEXEC);
    if (started.errors >= 0) posix_spawn_file_actions_adddup2(&actions, started.errors, 2);
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawn(&started.pid, words[0].c_str(), &actions, nullptr, argv.data(), environ) != 0)
        started.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char c;
    // Blocks until the program prints a newline or closes its output; after a failed spawn the
    // read sees end of output at once.
    while (awaitFirstLine && ::read(out[0], &c, 1) == 1 && c != '\n')
        started.firstLine += c;
    if (keepOutput)
        started.output = out[0];
    else
        ::close(out[0]);
    return started;
}

std::string readErrors(int errors) {
    std::string text;
    char block[512];
    ssize_t n;
    // pread leaves the shared file offset alone, so the daemon's later writes still append.
    for (off_t at = 0; errors >= 0 && (n = ::pread(errors, block, sizeof block, at)) > 0; at += n)
        text.append(block, static_cast<std::size_t>(n));
    return text;
}

int reapDaemon(pid_t& pid) {
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    // pid is reset so a second call returns -1 instead of waiting again.
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace kdx::testing
