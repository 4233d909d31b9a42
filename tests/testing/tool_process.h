#pragma once
#include <sys/types.h>
#include <string>
#include <vector>

namespace kdx::testing {

// A tool run as a child process of the test, with this process's environment (so it sees the test's
// prefix): its standard output read line by line as it comes, its standard error kept, signals sent to it,
// and its exit code. The destructor kills (SIGKILL) and reaps a tool that was not waited for.
class ToolProcess final {
  public:
    // words[0] is the program.
    explicit ToolProcess(std::vector<std::string> words);
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;
    ~ToolProcess();

    bool started() const { return pid_ > 0; }
    // Its process id, also once it has ended.
    pid_t pid() const { return id_; }
    // The next line it wrote (without its '\n'); empty at the end of its output.
    std::string readLine();
    // Waits for its end, then everything it wrote from here. The programs it started may share its output
    // and live on (a local server that activation started): what they wrote so far is there too.
    std::string rest();
    // What it wrote on its standard error so far.
    std::string errors() const;
    void signal(int number) const;
    // Waits for its end: the exit code, or 128 + the signal that ended it.
    int wait();

  private:
    pid_t pid_ = -1;  // until reaped
    pid_t id_ = -1;
    int output_ = -1;
    int errors_ = -1;  // a memory file that is the tool's standard error
    int exitCode_ = -1;
};

}  // namespace kdx::testing
