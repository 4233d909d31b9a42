#include "tests/testing/tool_process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <cerrno>
#include "tests/testing/daemon_process.h"

namespace kdx::testing {

ToolProcess::ToolProcess(std::vector<std::string> words) {
    // A daemon's start with its output kept, less the wait for a first line, which readLine gives.
    StartedDaemon started = startDaemon(std::move(words), true, false);
    pid_ = id_ = started.pid;
    output_ = started.output;
    errors_ = started.errors;
}

ToolProcess::~ToolProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        reapDaemon(pid_);
    }
    if (output_ >= 0) ::close(output_);
    if (errors_ >= 0) ::close(errors_);
}

std::string ToolProcess::readLine() {
    std::string line;
    char c;
    for (;;) {
        const ssize_t n = output_ < 0 ? 0 : ::read(output_, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') return line;
        line.push_back(c);
    }
}

std::string ToolProcess::rest() {
    wait();
    // Its writes are all in the pipe once it has ended; a program it started may still hold the pipe open.
    std::string text;
    char block[4096];
    ::fcntl(output_, F_SETFL, ::fcntl(output_, F_GETFL) | O_NONBLOCK);
    for (;;) {
        const ssize_t n = output_ < 0 ? 0 : ::read(output_, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(block, static_cast<std::size_t>(n));
    }
    ::fcntl(output_, F_SETFL, ::fcntl(output_, F_GETFL) & ~O_NONBLOCK);
    return text;
}

std::string ToolProcess::errors() const {
    return readErrors(errors_);
}

void ToolProcess::signal(int number) const {
    if (pid_ > 0) ::kill(pid_, number);
}

int ToolProcess::wait() {
    if (pid_ > 0) exitCode_ = reapDaemon(pid_);
    return exitCode_;
}

}  // namespace kdx::testing
