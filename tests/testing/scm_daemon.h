#pragma once
#include <sys/types.h>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace kdx::testing {

// kdx-scmd in the test's prefix, as another process: started, ready once it says so, stopped with
// SIGTERM and reaped.
class ScmDaemon final {
  public:
    explicit ScmDaemon(const std::vector<std::string>& args = {});
    ScmDaemon(const ScmDaemon&) = delete;
    ScmDaemon& operator=(const ScmDaemon&) = delete;
    ~ScmDaemon();

    bool ready() const { return !socket_.empty(); }
    const std::filesystem::path& socket() const { return socket_; }
    pid_t pid() const { return pid_; }
    // What the daemon wrote on its standard error so far.
    std::string errors() const;
    // The exit code once it has ended (a daemon that did not become ready has), else -1.
    int exitCode() const { return exitCode_; }
    // SIGTERM, then waits for the end: its exit code (128 + signal when a signal ended it).
    int terminate();

  private:
    pid_t pid_ = -1;
    int errors_ = -1;  // a memory file that is the daemon's standard error
    int exitCode_ = -1;
    std::filesystem::path socket_;
    // Drains the daemon's standard output, which its services share, until the last of them has gone.
    std::thread drain_;
};

// Puts `program` into the prefix's drive C as C:\svc\kdx-test-service (a link), where the tests' service
// records point.
void placeTestService(const std::filesystem::path& driveC, const std::filesystem::path& program);

// Waits, at most 30 s, for a process that need not be this one's child (a service of the manager) to end:
// true once it has.
bool processEnds(pid_t pid);

}  // namespace kdx::testing
