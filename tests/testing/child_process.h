#pragma once
#include <sys/types.h>
#include <string>
#include <vector>

namespace kdx::testing {

// Helper processes for tests that need several processes on one prefix. A test binary registers child
// roles by name; startChild runs the test binary itself again (posix_spawn of /proc/self/exe, with the
// current environment, so the child sees the same prefix), and the child runs only that role and exits
// with its result before any test starts.
using ChildMain = int (*)(const std::vector<std::string>& args);

// For a namespace-scope initialiser: const bool kRegistered = registerChild("name", &main);
bool registerChild(const std::string& name, ChildMain main);

// A running child; what it tells its parent comes through a pipe (descriptor 3 in the child), or through a
// named object of the prefix the test waits on when the named objects are what is tested. The destructor
// kills (SIGKILL) and reaps a child that was not waited for, so a failing test leaves no process behind.
class ChildProcess final {
  public:
    ChildProcess(const std::string& role, const std::vector<std::string>& args);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    // Reads one line the child wrote (without its '\n'); empty at end of output.
    std::string readLine();
    void kill();
    // The exit status: the exit code, or 128 + the signal that ended it; -1 when it cannot be reaped.
    int wait();

  private:
    pid_t pid_ = -1;
    int output_ = -1;
    bool reaped_ = false;
    int status_ = -1;
};

// In a child: tells the parent one line.
void tellParent(const std::string& line);

}  // namespace kdx::testing
