/*
 * Checks that processes are listed and opened by their executable's base name, and that names
 * compare without regard to ASCII case. The listing must find this process under its executable's
 * name even after prctl has changed its command name. Opening a running child gives a pidfd and
 * its name, and a signal sent through that pidfd ends the child. An ended or unknown pid fails
 * with ESRCH and leaves both outputs as they were.
 */
#include "platform/kernel/process_executables.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>
#include "platform/base/utf.h"
#include "platform/kernel/process.h"
#include "platform/kernel/process_info.h"

namespace {

// The command name a process may set for itself, restored after the test.
class CommandName final {
  public:
    // The current name is saved before the new one is set, so the destructor can put it back for
    // the tests that follow.
    explicit CommandName(const char* name) {
        ::prctl(PR_GET_NAME, saved_);
        ::prctl(PR_SET_NAME, name);
    }
    ~CommandName() { ::prctl(PR_SET_NAME, saved_); }

  private:
    // PR_GET_NAME writes up to 16 bytes, including the terminating nul, so this zeroed buffer
    // holds any name the kernel returns.
    char saved_[17] = {};
};

TEST(ProcessExecutables, ListsAProcessByItsExecutablesBaseNameNotItsCommandName) {
    // The command name now differs from the executable's name, so a listing built from the command
    // name would fail the check below.
    CommandName renamed("renamed-shell");
    std::vector<plat::ProcessExecutable> processes;
    ASSERT_EQ(plat::listProcessExecutables(processes), 0);
    const auto self = std::find_if(processes.begin(), processes.end(), [](const plat::ProcessExecutable& p) {
        return p.processId == static_cast<plat::DWORD>(::getpid());
    });
    ASSERT_NE(self, processes.end());
    // The expected name is the base name of the running executable, such as the test binary's file
    // name, converted to UTF-16.
    EXPECT_EQ(self->name, plat::toUtf16(plat::executablePath().filename().string()));
}

TEST(ProcessExecutables, ComparesNamesWithoutCase) {
    struct Case {
        std::u16string_view a, b;
        bool same;
    };
    // The last case shows that only ASCII letters fold: é and É stay different. Two empty names
    // compare equal.
    constexpr Case kCases[] = {{u"explorer.exe", u"EXPLORER.EXE", true},
                               {u"Shell.exe", u"shell.exe", true},
                               {u"shell.exe", u"shell.ex", false},
                               {u"shell.exe", u"shel1.exe", false},
                               {u"", u"", true},
                               {u"\u00e9.exe", u"\u00c9.exe", false}};
    for (const Case& c : kCases)
        EXPECT_EQ(plat::sameExecutableName(c.a, c.b), c.same)
            << plat::toUtf8(c.a) << " " << plat::toUtf8(c.b);
}

TEST(ProcessExecutables, OpensARunningProcessWithItsNameAndEndsIt) {
    plat::Process sleeper;
    const std::string arguments[] = {"30"};
    ASSERT_EQ(plat::Process::start("/bin/sleep", arguments, sleeper), 0);
    plat::UniquePidfd pidfd;
    std::u16string name;
    ASSERT_EQ(plat::openProcessExecutable(sleeper.id(), pidfd, name), 0);
    EXPECT_EQ(name, u"sleep");
    ASSERT_EQ(plat::signalProcessDescriptor(pidfd, SIGKILL), 0);
    // A pidfd becomes readable once its process has ended, and the -1 timeout makes poll block
    // until that happens.
    pollfd ended{pidfd.get(), POLLIN, 0};
    EXPECT_EQ(::poll(&ended, 1, -1), 1);
    ASSERT_TRUE(sleeper.wait(plat::INFINITE));
    // A child killed by a signal reports 128 plus the signal number, so SIGKILL gives 137.
    EXPECT_EQ(sleeper.exitCode(), 128 + SIGKILL);
}

TEST(ProcessExecutables, AnEndedOrMissingProcessHasNoExecutable) {
    plat::Process ended;
    ASSERT_EQ(plat::Process::start("/bin/true", {}, ended), 0);
    const plat::DWORD pid = ended.id();
    ASSERT_TRUE(ended.wait(plat::INFINITE));
    // The first pid belonged to a child that has already been waited for. Pid 0 names no process.
    for (const plat::DWORD id : {pid, plat::DWORD{0}}) {
        plat::UniquePidfd pidfd;
        std::u16string name = u"kept";
        EXPECT_EQ(plat::openProcessExecutable(id, pidfd, name), ESRCH) << id;
        EXPECT_FALSE(pidfd.valid());
        // The failed call must not overwrite the name it was handed.
        EXPECT_EQ(name, u"kept");
    }
}

}  // namespace
