/*
 * Runs the test binary again as a helper child. The parent packs a role and its arguments into two
 * environment variables and spawns /proc/self/exe, with a pipe on descriptor 3. In the child, a
 * gtest global environment reads the variables back in SetUp, runs the registered role function
 * and exits with its code before any test runs. ChildProcess owns the pid and the pipe's read end.
 * wait keeps the status, so kill, wait and the destructor can follow one another in any order.
 */
#include "tests/testing/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>

extern char** environ;

namespace kdx::testing {
namespace {

constexpr const char* kRoleVariable = "KDX_TEST_CHILD";
constexpr const char* kArgsVariable = "KDX_TEST_CHILD_ARGS";
// Arguments are joined with this byte: {"x", "y"} travels as "x\x1fy".
constexpr char kArgSeparator = '\x1f';
constexpr int kParentChannel = 3;  // the child's end of the pipe (its standard output is the test log)

std::map<std::string, ChildMain>& roles() {
    // A function-local static exists before the first registerChild call, whichever file's
    // initialiser runs first.
    static std::map<std::string, ChildMain> table;
    return table;
}

// Runs the role named in the environment, if any, once every static initialiser has registered its roles.
class ChildRoleEnvironment final : public ::testing::Environment {
  public:
    void SetUp() override {
        const char* role = std::getenv(kRoleVariable);
        if (!role) return;
        std::vector<std::string> args;
        if (const char* packed = std::getenv(kArgsVariable); packed && *packed) {
            std::string rest = packed;
            // "p\x1fq\x1fr" gives "p", then "q", and the remainder "r" is pushed after the loop.
            for (std::size_t cut; (cut = rest.find(kArgSeparator)) != std::string::npos;
                 rest.erase(0, cut + 1))
                args.push_back(rest.substr(0, cut));
            args.push_back(rest);
        }
        const auto it = roles().find(role);
        // An unregistered role exits with 99.
        const int code = it == roles().end() ? 99 : it->second(args);
        // std::_Exit skips stdio flushing, so buffered output must be flushed first.
        std::fflush(stdout);
        std::_Exit(code);
    }
};

}  // namespace

bool registerChild(const std::string& name, ChildMain main) {
    // Registered from the first role's static initialiser, whichever file's runs first.
    static const bool environmentAdded = [] {
        ::testing::AddGlobalTestEnvironment(new ChildRoleEnvironment());
        return true;
    }();
    roles()[name] = main;
    // Always true; the value only gives a namespace-scope initialiser something to hold.
    return environmentAdded;
}

ChildProcess::ChildProcess(const std::string& role, const std::vector<std::string>& args) {
    std::string packed;
    for (std::size_t i = 0; i < args.size(); ++i)
        packed += (i ? std::string(1, kArgSeparator) : "") + args[i];
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "KDX_TEST_CHILD", 14) != 0) env.emplace_back(*e);
    env.push_back(std::string(kRoleVariable) + "=" + role);
    env.push_back(std::string(kArgsVariable) + "=" + packed);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the child; only the dup2 copy on descriptor 3, which
    // has no close-on-exec flag, survives the exec.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], kParentChannel);
    // Writable arrays, because posix_spawn takes non-const char pointers.
    char exe[] = "/proc/self/exe";
    char* argv[] = {exe, nullptr};
    const int rc = ::posix_spawn(&pid_, exe, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    output_ = pipeFds[0];
    if (rc != 0) {
        pid_ = -1;
        ADD_FAILURE() << "posix_spawn: " << std::strerror(rc);
    }
}

ChildProcess::~ChildProcess() {
    // Kills before waiting, so the destructor never blocks on a child that is still running.
    if (started() && !reaped_) {
        kill();
        wait();
    }
    if (output_ >= 0) ::close(output_);
}

std::string ChildProcess::readLine() {
    std::string line;
    char c;
    for (;;) {
        const ssize_t n = ::read(output_, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        // End of input or an error returns the line read so far, including a last line without
        // '\n'.
        if (n <= 0 || c == '\n') return line;
        line.push_back(c);
    }
}

void ChildProcess::kill() {
    // Not signalling a reaped child avoids hitting a process that has since reused the pid.
    if (started() && !reaped_) ::kill(pid_, SIGKILL);
}

int ChildProcess::wait() {
    if (!started()) return -1;
    if (reaped_) return status_;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    reaped_ = true;
    // A failed waitpid still marks the child reaped, so later calls return -1 at once.
    if (r != pid_) return status_ = -1;
    // A child ended by SIGKILL (9) gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

void tellParent(const std::string& line) {
    const std::string text = line + "\n";
    for (std::size_t done = 0; done < text.size();) {
        // Loops over partial writes. On an error other than EINTR, or a zero-byte write, it stops
        // silently.
        const ssize_t n = ::write(kParentChannel, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace kdx::testing
