/*
 * Tests the session agent, which is registered into a fresh temporary prefix and created by class
 * id. StartProgram runs a command line and returns the new process id, and an unknown program
 * gives a Win32 not-found error with the id zeroed. EndProgram ends a process only when the given
 * name, ignoring case, matches the program it runs; a later call for the same process is refused
 * as invalid. A Started helper holds each process's descriptor, so tests can tell whether the
 * process is running and can kill it at the end. The UserSID property comes from a console user id
 * in the registry.
 */
#include "framework/include/session_agent.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <csignal>
#include <string>
#include "platform/base/utf.h"
#include "platform/com/bstr.h"
#include "platform/com/class_objects.h"
#include "platform/com/com_ptr.h"
#include "platform/kernel/process_executables.h"
#include "platform/registry/registry.h"
#include "tests/platform/com/com_test_support.h"
#include "tests/testing/await_condition.h"
#include "tests/testing/error_names.h"
#include "tests/testing/read_file.h"
#include "tests/testing/temp_prefix.h"

namespace {

using namespace kdx::testing;
using plat::Bstr;
using plat::DWORD;

// A fresh prefix with ZRNSessionAgent.dll registered from the build, and the agent created by class id.
class SessionAgentTest : public ::testing::Test {
  protected:
    SessionAgentTest() {
        const ToolRun run = kdxRegsvr({SESSION_AGENT_MODULE});
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(plat::CoCreateInstance(CLSID_SessionAgent, nullptr, plat::CLSCTX_ALL, IID_ISessionAgent,
                                         agent_.outVoid()),
                  plat::S_OK);
    }
    // The agent is released before CoFreeUnusedLibraries so its module has no live objects and can
    // be freed. The apartment ends after this body runs.
    ~SessionAgentTest() override {
        agent_ = {};
        plat::CoFreeUnusedLibraries();
    }

  private:
    // Constructed first and destroyed last, so the prefix outlives both the apartment and the
    // agent.
    TempPrefix prefix_;
    ApartmentScope apartment_;

  protected:
    plat::ComPtr<ISessionAgent> agent_;
};

// A program the agent started, held by its descriptor and killed when the test ends.
class Started final {
  public:
    // The executable name is discarded. If opening fails, pidfd_ stays invalid and running()
    // returns false.
    explicit Started(DWORD processId) : id_(processId) {
        std::u16string name;
        plat::openProcessExecutable(processId, pidfd_, name);
    }
    // Sends SIGKILL even when the process has already ended, so no started program outlives the
    // test.
    ~Started() { plat::signalProcessDescriptor(pidfd_, SIGKILL); }
    DWORD id() const { return id_; }
    // A zero timeout makes poll return 0 while the process runs, because the descriptor becomes
    // readable only once the process has ended.
    bool running() const { return pidfd_.valid() && poll(0) == 0; }
    // Blocks with no timeout until the process ends.
    bool waitEnded() const { return poll(-1) == 1; }

  private:
    int poll(int timeout) const {
        pollfd ended{pidfd_.get(), POLLIN, 0};
        return ::poll(&ended, 1, timeout);
    }
    DWORD id_;
    plat::UniquePidfd pidfd_;
};

DWORD StartSleeper(ISessionAgent& agent) {
    DWORD pid = 0;
    EXPECT_EQ(agent.StartProgram(Bstr(u"/bin/sleep 30").get(), &pid), plat::S_OK);
    return pid;
}

TEST_F(SessionAgentTest, StartAnswersTheStartedProgramsProcessId) {
    const Started sleeper(StartSleeper(*agent_.get()));
    ASSERT_TRUE(sleeper.running());
    const std::string cmdline = "/proc/" + std::to_string(sleeper.id()) + "/cmdline";
    // The start returns once the program's image replaced the agent's, a moment before the kernel has
    // recorded where its arguments lie: until then the arguments read as empty.
    EXPECT_TRUE(awaitCondition([&] { return !readFile(cmdline).empty(); }));
    // The length of 14 keeps the NUL after each argument: "/bin/sleep" (10) + 1 + "30" (2) + 1.
    EXPECT_EQ(readFile(cmdline), std::string("/bin/sleep\0"
                                             "30\0",
                                             14));

    DWORD pid = 7;
    EXPECT_THAT(agent_->StartProgram(Bstr(u"C:\\no\\such.exe").get(), &pid),
                IsHresult(plat::HRESULT_FROM_WIN32(2)));
    // The id, set to 7 beforehand, is reset to 0 on failure.
    EXPECT_EQ(pid, 0u);
    EXPECT_THAT(agent_->StartProgram(Bstr(u"/bin/true").get(), nullptr), IsHresult(plat::E_POINTER));
}

TEST_F(SessionAgentTest, RefusesToEndAProcessRunningAnotherProgram) {
    const Started sleeper(StartSleeper(*agent_.get()));
    ASSERT_TRUE(sleeper.running());
    // Each of these names differs from the program's base name "sleep": with an extension added,
    // empty, or a prefix only. Each is refused with E_ACCESSDENIED, and the process keeps running.
    for (const char16_t* other : {u"ZRNFirmwareUpdater.exe", u"sleep.exe", u"", u"slee"})
        EXPECT_THAT(agent_->EndProgram(Bstr(other).get(), sleeper.id()), IsHresult(plat::E_ACCESSDENIED))
            << plat::toUtf8(other);
    EXPECT_TRUE(sleeper.running());
}

TEST_F(SessionAgentTest, EndsAProcessRunningTheNamedProgram) {
    const Started sleeper(StartSleeper(*agent_.get()));
    ASSERT_TRUE(sleeper.running());
    // The match ignores case, so "SLEEP" ends a process running /bin/sleep.
    EXPECT_THAT(agent_->EndProgram(Bstr(u"SLEEP").get(), sleeper.id()), IsHresult(plat::S_OK));
    EXPECT_TRUE(sleeper.waitEnded());
    // Once the process has ended, its id is no longer accepted and gives E_INVALIDARG.
    EXPECT_THAT(agent_->EndProgram(Bstr(u"sleep").get(), sleeper.id()), IsHresult(plat::E_INVALIDARG));
}

// Writes the console user id as a DWORD under the prefix's Console key. The next UserSID read
// shows the new value.
void SetConsoleUser(DWORD user) {
    plat::HKEY key = nullptr;
    ASSERT_EQ(plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, u"SYSTEM\\Prefix\\Console", 0, nullptr, 0,
                                    plat::KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    EXPECT_EQ(plat::RegSetValueExW(key, u"UserId", 0, plat::REG_DWORD,
                                   reinterpret_cast<const plat::BYTE*>(&user), sizeof user),
              0);
    plat::RegCloseKey(key);
}

std::u16string UserSid(ISessionAgentProperties& properties) {
    Bstr value;
    EXPECT_THAT(properties.GetProperty(Bstr(u"UserSID").get(), value.out()), IsHresult(plat::S_OK));
    // A null BSTR is rendered as "(null)", so it stays distinct from an empty value.
    return value.get() ? std::u16string(value.get(), plat::SysStringLen(value.get())) : u"(null)";
}

TEST_F(SessionAgentTest, UserSidIsTheConsoleUsersKeyNameUnderTheUsersHive) {
    plat::ComPtr<ISessionAgentProperties> properties;
    ASSERT_EQ(agent_.as(properties), plat::S_OK);
    // With no UserId value written, UserSID reads as an empty string.
    EXPECT_EQ(UserSid(*properties.get()), u"");  // nobody at the console
    SetConsoleUser(1000);
    EXPECT_EQ(UserSid(*properties.get()), u"1000");

    Bstr value;
    // An unknown property name is refused, and the out value stays null.
    EXPECT_THAT(properties->GetProperty(Bstr(u"UserName").get(), value.out()), IsHresult(plat::E_INVALIDARG));
    EXPECT_EQ(value.get(), nullptr);
    EXPECT_THAT(properties->GetProperty(Bstr(u"UserSID").get(), nullptr), IsHresult(plat::E_POINTER));
}

}  // namespace
