#pragma once
#include <sys/types.h>
#include <filesystem>
#include <string>
#include <vector>

namespace kdx::testing {

// kdx-simd in the test's prefix, as another process: started (with a config file when given), ready once
// it says so, stopped with "quit" (killed when it does not answer).
class SimDaemon final {
  public:
    explicit SimDaemon(const std::filesystem::path& config = {}, const std::vector<std::string>& args = {});
    SimDaemon(const SimDaemon&) = delete;
    SimDaemon& operator=(const SimDaemon&) = delete;
    ~SimDaemon();

    bool ready() const { return !control_.empty(); }
    // The daemon's process, for tests that stop it (SIGSTOP) and let it go on (SIGCONT).
    pid_t pid() const { return pid_; }
    // What the daemon wrote on its standard error so far.
    std::string errors() const;
    // The exit code of a daemon that did not become ready (it has ended then), else -1.
    int exitCode() const { return exitCode_; }
    // One control command; its answer ("ok ...", "error ...").
    std::string command(const std::string& line);

  private:
    pid_t pid_ = -1;
    int errors_ = -1;  // a memory file that is the daemon's standard error
    int exitCode_ = -1;
    std::filesystem::path control_;
};

}  // namespace kdx::testing
