/*
 * Tests the service helpers. StopService and its injectable form detail::StopServiceWith open the
 * service through the manager factory and send one stop control. They then poll the status once
 * per pause until it reads stopped or 15000 ticks pass, and after that they kill the service's
 * process. IsServiceInstalled, KillTheProcess, CoInstallerLog and the state texts are tested too.
 * FakeManagerScope installs a scripted manager, and a fake clock advanced by the pause turns the
 * 15 seconds into instant loops. Each test compares the lines read back from CoInstaller.log.
 * RealServiceTest repeats the key cases against the prefix's real service manager daemon.
 */
#include "support/service_helpers.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include "platform/base/last_error.h"
#include "platform/base/process_ids.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/registry/registry.h"
#include "platform/service/service_control.h"
#include "platform/service/unique_service_handle.h"
#include "support/co_installer_log.h"
#include "support/service_manager.h"
#include "tests/testing/child_process.h"
#include "tests/testing/read_file.h"
#include "tests/testing/scm_daemon.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::ChildProcess;
using kdx::testing::TempPrefix;

// A fresh prefix with C:\Log, and the messages of CoInstaller.log after their date, time and ids, which
// are checked against the line format on the way.
class CoInstallerLogTest : public ::testing::Test {
  protected:
    // Each test starts with C:\Log present, since CoInstallerLog writes nothing without that
    // folder.
    CoInstallerLogTest() { std::filesystem::create_directories(prefix_.driveC() / "Log"); }

    // Splits the log on CRLF and checks the head of each line. The head is a date, a time with the
    // milliseconds fixed at 000, and this process's and thread's ids in 8 hex digits. Only the
    // text after the head is returned.
    std::vector<std::string> messages() const {
        const std::string text = kdx::testing::readFile(prefix_.driveC() / "Log/CoInstaller.log");
        char ids[32];
        std::snprintf(ids, sizeof(ids), "PID:%08X TID:%08X ", plat::GetCurrentProcessId(),
                      plat::GetCurrentThreadId());
        const std::regex head(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d:000 )" + std::string(ids));
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find("\r\n", at);
            if (end == std::string::npos) {
                ADD_FAILURE() << "unterminated line: " << text.substr(at);
                break;
            }
            const std::string line = text.substr(at, end - at);
            std::smatch match;
            if (std::regex_search(line, match, head))
                lines.push_back(match.suffix());
            else
                ADD_FAILURE() << "bad line head: " << line;
            // Skips the two CRLF bytes.
            at = end + 2;
        }
        return lines;
    }

    // Creates the service's key under kServicesKey with a Start DWORD. Tests that call this get
    // past the installed check; the one that does not ends before any service is opened.
    void installService(const char16_t* name, plat::DWORD start) {
        plat::HKEY key = nullptr;
        const std::u16string path = std::u16string(kServicesKey) + name;
        ASSERT_EQ(plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                        plat::KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  0);
        // 4 bytes, the size of the DWORD.
        plat::RegSetValueExW(key, u"Start", 0, plat::REG_DWORD, reinterpret_cast<const plat::BYTE*>(&start),
                             4);
        plat::RegCloseKey(key);
    }

    TempPrefix prefix_;
};

// A service whose states come from a script; it records the controls it receives.
struct FakeService final : ServiceHandle {
    std::deque<plat::DWORD> states;
    plat::DWORD processId = 0;
    std::optional<plat::DWORD> start;
    std::vector<plat::DWORD>* controls;
    std::optional<plat::DWORD> startType() override {
        // With no start type, the helper logs no configuration line and still goes on to stop.
        if (!start) plat::SetLastError(13);
        return start;
    }
    bool control(plat::DWORD code) override {
        controls->push_back(code);
        return true;
    }
    std::optional<ServiceProcessStatus> queryStatus() override {
        if (states.empty()) {
            // An empty script makes the status query fail; the helper then logs "Undefine
            // 00000000" and gives up.
            plat::SetLastError(6);
            return std::nullopt;
        }
        const plat::DWORD state = states.front();
        // The last state repeats for ever. For example, {4, 3, 1} reads 4, then 3, then 1 on every
        // query after that.
        if (states.size() > 1) states.pop_front();
        return ServiceProcessStatus{state, processId};
    }
};

// Each open copies the current script into a new service, so every open starts the states from the
// first.
struct FakeManager final : ServiceManager {
    bool available = true;  // the manager itself opens
    bool installed = true;  // the service opens
    std::optional<plat::DWORD> start = 3;
    std::deque<plat::DWORD> states;
    plat::DWORD processId = 0;
    std::vector<plat::DWORD> controls;
    int opened = 0;
    std::unique_ptr<ServiceHandle> openService(std::u16string_view) override {
        ++opened;
        if (!installed) {
            plat::SetLastError(plat::ERROR_SERVICE_DOES_NOT_EXIST);
            return nullptr;
        }
        auto service = std::make_unique<FakeService>();
        service->states = states;
        service->processId = processId;
        service->start = start;
        service->controls = &controls;
        return service;
    }
};

// Installs the fake for one test and restores the default after it.
class FakeManagerScope final {
  public:
    // The helper owns whatever the factory returns. The factory therefore hands out a new
    // forwarding manager each time, so the test's fake is never deleted. The lambda holds the fake
    // by reference, so the fake must outlive the scope.
    explicit FakeManagerScope(FakeManager& fake)
        : previous_(setServiceManagerFactory([&fake]() -> std::unique_ptr<ServiceManager> {
              if (!fake.available) {
                  // This error value comes back in the log as "with error 00000005".
                  plat::SetLastError(5);
                  return nullptr;
              }
              struct Forward final : ServiceManager {
                  FakeManager* fake;
                  std::unique_ptr<ServiceHandle> openService(std::u16string_view name) override {
                      return fake->openService(name);
                  }
              };
              auto forward = std::make_unique<Forward>();
              forward->fake = &fake;
              return forward;
          })) {}
    // Runs even when an assertion ends the test early, so later tests get the previous factory
    // back.
    ~FakeManagerScope() { setServiceManagerFactory(std::move(previous_)); }

  private:
    ServiceManagerFactory previous_;
};

// A service's process that never ends on its own.
int hang(const std::vector<std::string>&) {
    // Only a signal ends this process, so the kill path is the only way the stop can finish.
    for (;;)
        ::pause();
}
constexpr const char* kHang = "hang";
// Registered during static initialisation so that ChildProcess can run this function by its name.
const bool kRoles = kdx::testing::registerChild(kHang, &hang);

plat::DWORD g_fakeTicks = 0;
plat::DWORD fakeTicks() {
    return g_fakeTicks;
}
// Advances the clock by one second instead of sleeping, which makes the polls land at 0, 1000,
// 2000 and so on.
void fakePause() {
    g_fakeTicks += 1000;
}

TEST_F(CoInstallerLogTest, AServiceThatIsNotInstalledIsNeverOpened) {
    FakeManager fake;
    FakeManagerScope scope(fake);
    // No registry key, so the stop fails before the manager opens anything and only two lines are
    // logged.
    EXPECT_FALSE(StopService(u"KDXHJ_0000_0"));
    EXPECT_EQ(fake.opened, 0);
    EXPECT_EQ(messages(), (std::vector<std::string>{"Attempt to stop service KDXHJ_0000_0",
                                                    "The service KDXHJ_0000_0 is not installed"}));
}

TEST_F(CoInstallerLogTest, StopServicePollsUntilTheServiceHasStopped) {
    installService(u"KDXHJ_0000_0", 3);
    FakeManager fake;
    fake.states = {4, 3, 1};
    FakeManagerScope scope(fake);
    // The timings are logged as differences from the first tick, so starting at 500 still logs 0,
    // 1000, 2000.
    g_fakeTicks = 500;
    EXPECT_TRUE(detail::StopServiceWith(u"KDXHJ_0000_0", {&fakeTicks, &fakePause}));
    EXPECT_EQ(fake.controls, std::vector<plat::DWORD>{SERVICE_CONTROL_STOP});
    EXPECT_EQ(messages(),
              (std::vector<std::string>{
                  "Attempt to stop service KDXHJ_0000_0",
                  "StopService QueryServiceConfig KDXHJ_0000_0 ServiceType: SERVICE_DEMAND_START 00000003",
                  "StopService-QueryServiceStatusEx: KDXHJ_0000_0 state: SERVICE_RUNNING 00000004 "
                  "(dwCurrent-dwStart):0 dwTimeOut:15000",
                  "StopService-QueryServiceStatusEx: KDXHJ_0000_0 state: SERVICE_STOP_PENDING 00000003 "
                  "(dwCurrent-dwStart):1000 dwTimeOut:15000",
                  "StopService-QueryServiceStatusEx: KDXHJ_0000_0 state: SERVICE_STOPPED 00000001 "
                  "(dwCurrent-dwStart):2000 dwTimeOut:15000",
                  "StopService-QueryServiceStatusEx: KDXHJ_0000_0 state: SERVICE_STOPPED 00000001",
              }));
}

TEST_F(CoInstallerLogTest, AServiceThatHangsIsKilledAfterFifteenSecondsAndReportsFailure) {
    // The registry says 2, but the configuration line shows the fake's start type, 3.
    installService(u"KDXHJ_0000_1", 2);
    ChildProcess hung(kHang, {});
    ASSERT_TRUE(hung.started());
    FakeManager fake;
    fake.states = {3};  // stop pending for ever
    fake.processId = static_cast<plat::DWORD>(hung.pid());
    FakeManagerScope scope(fake);
    g_fakeTicks = 0;
    EXPECT_FALSE(detail::StopServiceWith(u"KDXHJ_0000_1", {&fakeTicks, &fakePause}));

    // Killed by SIGKILL rather than ending on its own.
    EXPECT_EQ(hung.wait(), 128 + SIGKILL);
    const std::vector<std::string> lines = messages();
    // Two opening lines, 16 polls at 0 to 15000 ticks, then timeout, kill and the final state: 21
    // lines.
    ASSERT_EQ(lines.size(), 2u + 16u + 3u);
    EXPECT_EQ(lines[1],
              "StopService QueryServiceConfig KDXHJ_0000_1 ServiceType: SERVICE_DEMAND_START 00000003");
    EXPECT_EQ(lines[17],
              "StopService-QueryServiceStatusEx: KDXHJ_0000_1 state: SERVICE_STOP_PENDING 00000003 "
              "(dwCurrent-dwStart):15000 dwTimeOut:15000");
    EXPECT_EQ(lines[18], "StopService KDXHJ_0000_1  TimeOut");
    EXPECT_EQ(lines[19], "KillTheProcess Terminate Process successful.");
    EXPECT_EQ(lines[20],
              "StopService-QueryServiceStatusEx: KDXHJ_0000_1 state: SERVICE_STOP_PENDING 00000003");
}

// The real clock and pause: the two states need one pause, so at least a second passes.
TEST_F(CoInstallerLogTest, StopServiceWaitsASecondBetweenPolls) {
    installService(u"KDXHJ_0000_2", 3);
    FakeManager fake;
    fake.states = {3, 1};
    FakeManagerScope scope(fake);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(StopService(u"KDXHJ_0000_2"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

// What StopService makes of each answer of the service manager, from the manager's own failure to a state
// that ends the polls at once.
TEST_F(CoInstallerLogTest, StopServiceFollowsTheServiceManagersAnswers) {
    installService(u"KDXHJ_0000_3", 4);
    // The registry key was written in upper case, yet the lower-case name is found.
    EXPECT_TRUE(IsServiceInstalled(u"kdxhj_0000_3"));  // service names are not case-sensitive
    const std::string attempt = "Attempt to stop service KDXHJ_0000_3";
    const std::string disabled =
        "StopService QueryServiceConfig KDXHJ_0000_3 ServiceType: SERVICE_DISABLED 00000004";
    const std::string polled = "StopService-QueryServiceStatusEx: KDXHJ_0000_3 state: ";
    // Each case changes the fake's answers from an installed, disabled service that reads as stopped.
    struct Case {
        const char* what;
        void (*answer)(FakeManager& fake);
        bool stopped;
        std::vector<std::string> lines;
    };
    // "No configuration" still stops, only without the configuration line. A status that fails or
    // reads paused ends the polls at once and returns false.
    const Case cases[] = {
        {"already stopped",
         [](FakeManager&) {},
         true,
         {attempt, disabled, polled + "SERVICE_STOPPED 00000001 (dwCurrent-dwStart):0 dwTimeOut:15000",
          polled + "SERVICE_STOPPED 00000001"}},
        {"no manager",
         [](FakeManager& fake) { fake.available = false; },
         false,
         {attempt, "Failed to open service manager with error 00000005"}},
        {"no service",
         [](FakeManager& fake) { fake.installed = false; },
         false,
         {attempt, "Failed to open Service KDXHJ_0000_3 with error 00000424"}},
        {"no configuration",
         [](FakeManager& fake) { fake.start.reset(); },
         true,
         {attempt, polled + "SERVICE_STOPPED 00000001 (dwCurrent-dwStart):0 dwTimeOut:15000",
          polled + "SERVICE_STOPPED 00000001"}},
        {"no status",
         [](FakeManager& fake) { fake.states.clear(); },
         false,
         {attempt, disabled, polled + "Undefine 00000000"}},
        {"paused",
         [](FakeManager& fake) { fake.states = {7}; },
         false,
         {attempt, disabled, polled + "SERVICE_PAUSED 00000007 (dwCurrent-dwStart):0 dwTimeOut:15000",
          polled + "SERVICE_PAUSED 00000007"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case reads only its own lines.
        std::filesystem::remove(prefix_.driveC() / "Log/CoInstaller.log");
        FakeManager fake;
        fake.start = 4;
        fake.states = {1};
        c.answer(fake);
        FakeManagerScope scope(fake);
        g_fakeTicks = 0;
        EXPECT_EQ(detail::StopServiceWith(u"KDXHJ_0000_3", {&fakeTicks, &fakePause}), c.stopped);
        // The stop control goes to every service that opened, whatever it answers afterwards.
        EXPECT_EQ(fake.controls, fake.available && fake.installed
                                     ? std::vector<plat::DWORD>{SERVICE_CONTROL_STOP}
                                     : std::vector<plat::DWORD>{});
        EXPECT_EQ(messages(), c.lines);
    }
}

TEST_F(CoInstallerLogTest, KillingAProcessThatDoesNotExistLogsTheOpenFailure) {
    KillTheProcess(0x7FFFFFF0);  // above any pid the kernel hands out
    // The failed open is logged with its error code, and nothing is terminated.
    EXPECT_EQ(messages(), std::vector<std::string>{"KillTheProcess Open Process failed with 0x00000057"});
}

// Without C:\Log the write is dropped and the folder is not created. With the log file as a
// symlink, the target stays empty.
TEST(CoInstallerLog, WritesNothingWithoutItsFolderAndNeverFollowsALink) {
    TempPrefix prefix;
    CoInstallerLog(u"lost %d", 1);
    EXPECT_FALSE(std::filesystem::exists(prefix.driveC() / "Log"));

    std::filesystem::create_directories(prefix.driveC() / "Log");
    const std::filesystem::path target = prefix.root() / "target";
    std::ofstream(target) << "";
    std::filesystem::create_symlink(target, prefix.driveC() / "Log/CoInstaller.log");
    CoInstallerLog(u"redirected");
    EXPECT_EQ(std::filesystem::file_size(target), 0u);
}

TEST(ServiceTexts, NameEveryStateAndStartTypeWithItsValue) {
    const char16_t* const kStates[] = {
        u"Undefine 00000000",
        u"SERVICE_STOPPED 00000001",
        u"SERVICE_START_PENDING 00000002",
        u"SERVICE_STOP_PENDING 00000003",
        u"SERVICE_RUNNING 00000004",
        u"SERVICE_CONTINUE_PENDING 00000005",
        u"SERVICE_PAUSE_PENDING 00000006",
        u"SERVICE_PAUSED 00000007",
        u"Undefine 00000008",
    };
    // 0 and any value from 8 up read "Undefine". Every text carries the value in 8 upper-case hex
    // digits.
    for (plat::DWORD state = 0; state < 9; ++state)
        EXPECT_EQ(ServiceStateText(state), kStates[state]);
    const char16_t* const kStartTypes[] = {
        u"SERVICE_BOOT_START 00000000",   u"SERVICE_SYSTEM_START 00000001", u"SERVICE_AUTO_START 00000002",
        u"SERVICE_DEMAND_START 00000003", u"SERVICE_DISABLED 00000004",     u"Undefine 00000005",
    };
    for (plat::DWORD type = 0; type < 6; ++type)
        EXPECT_EQ(ServiceStartTypeText(type), kStartTypes[type]);
    EXPECT_EQ(ServiceStateText(0xFFFFFFFF), u"Undefine FFFFFFFF");
}

// The helpers against the prefix's real service manager and a running test service, which holds in
// STOP_PENDING until Global\KdxTestServiceEnd is set.
class RealServiceTest : public CoInstallerLogTest {
  protected:
    // Links the test service binary into C:\svc inside the prefix. The service is registered as a
    // demand-start own process whose command line gives a log path under the prefix root and
    // "hold".
    RealServiceTest() {
        const std::filesystem::path folder = prefix_.driveC() / "svc";
        std::filesystem::create_directories(folder);
        std::filesystem::create_symlink(KDX_TEST_SERVICE_PATH, folder / "kdx-test-service");
        const std::u16string line = u"\"C:\\svc\\kdx-test-service\" " +
                                    std::u16string(prefix_.root().u16string()) + u"/service.log hold";
        manager_.reset(plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_ALL_ACCESS));
        service_.reset(plat::CreateServiceW(manager_.get(), u"TestService", nullptr, plat::SERVICE_ALL_ACCESS,
                                            plat::SERVICE_WIN32_OWN_PROCESS, plat::SERVICE_DEMAND_START,
                                            plat::SERVICE_ERROR_NORMAL, line.c_str(), nullptr, nullptr,
                                            nullptr, nullptr, nullptr));
    }
    // Needs the daemon running. Sets the go event, starts the service, and keeps the process id
    // the manager reports.
    void start() {
        ASSERT_TRUE(daemon_.ready()) << daemon_.errors();
        ASSERT_TRUE(service_);
        plat::SetEvent(go_.get());
        ASSERT_TRUE(plat::StartServiceW(service_.get(), 0, nullptr)) << plat::GetLastError();
        pid_ = status().dwProcessId;
    }
    // On a failed query the test fails, and a zeroed status comes back.
    plat::SERVICE_STATUS_PROCESS status() {
        plat::SERVICE_STATUS_PROCESS s{};
        plat::DWORD needed = 0;
        EXPECT_TRUE(plat::QueryServiceStatusEx(service_.get(), plat::SC_STATUS_PROCESS_INFO,
                                               reinterpret_cast<plat::BYTE*>(&s), sizeof(s), &needed));
        return s;
    }
    static bool ended(plat::DWORD pid) { return kdx::testing::processEnds(static_cast<pid_t>(pid)); }

    kdx::testing::ScmDaemon daemon_;
    plat::UniqueServiceHandle manager_;
    plat::UniqueServiceHandle service_;
    plat::UniqueHandle go_{plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, u"Global\\KdxTestServiceGo")};
    plat::UniqueHandle end_{
        plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, u"Global\\KdxTestServiceEnd")};
    plat::DWORD pid_ = 0;
};

// What the pause of the stop test acts on.
plat::HANDLE g_endEvent = nullptr;
plat::DWORD g_servicePid = 0;

// The first poll reads STOP_PENDING at 0. The pause sets the end event and waits for the process
// to exit, so the poll at 1000 reads STOPPED.
TEST_F(RealServiceTest, StopServiceReallyStopsARunningService) {
    start();
    EXPECT_TRUE(IsServiceInstalled(u"TestService"));
    g_endEvent = end_.get();
    g_servicePid = pid_;
    g_fakeTicks = 0;
    // The pause lets the service end and waits for its process, so the next poll reads it stopped.
    EXPECT_TRUE(detail::StopServiceWith(u"TestService", {&fakeTicks, [] {
                                                             g_fakeTicks += 1000;
                                                             plat::SetEvent(g_endEvent);
                                                             EXPECT_TRUE(ended(g_servicePid));
                                                         }}));
    EXPECT_EQ(messages(),
              (std::vector<std::string>{
                  "Attempt to stop service TestService",
                  "StopService QueryServiceConfig TestService ServiceType: SERVICE_DEMAND_START 00000003",
                  "StopService-QueryServiceStatusEx: TestService state: SERVICE_STOP_PENDING 00000003 "
                  "(dwCurrent-dwStart):0 dwTimeOut:15000",
                  "StopService-QueryServiceStatusEx: TestService state: SERVICE_STOPPED 00000001 "
                  "(dwCurrent-dwStart):1000 dwTimeOut:15000",
                  "StopService-QueryServiceStatusEx: TestService state: SERVICE_STOPPED 00000001",
              }));
    // The service ended by itself, so the manager records exit code 0.
    EXPECT_EQ(status().dwWin32ExitCode, 0u);
}

TEST_F(RealServiceTest, AServiceStuckInStopPendingIsKilledAfterFifteenSeconds) {
    start();
    g_fakeTicks = 0;
    // The end event is never set, so the service stays in STOP_PENDING until the helper kills it
    // after 15000 ticks.
    EXPECT_FALSE(detail::StopServiceWith(u"TestService", {&fakeTicks, &fakePause}));
    EXPECT_TRUE(ended(pid_));
    const std::vector<std::string> lines = messages();
    ASSERT_EQ(lines.size(), 2u + 16u + 3u);
    EXPECT_EQ(lines[17],
              "StopService-QueryServiceStatusEx: TestService state: SERVICE_STOP_PENDING 00000003 "
              "(dwCurrent-dwStart):15000 dwTimeOut:15000");
    EXPECT_EQ(lines[18], "StopService TestService  TimeOut");
    EXPECT_EQ(lines[19], "KillTheProcess Terminate Process successful.");
    EXPECT_EQ(lines[20],
              "StopService-QueryServiceStatusEx: TestService state: SERVICE_STOP_PENDING 00000003");
    // The manager saw it die without reporting STOPPED.
    plat::SERVICE_STATUS_PROCESS s{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits up to 30 real seconds for the manager to clear the process id after the kill.
    while ((s = status()).dwProcessId != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(s.dwCurrentState, plat::SERVICE_STOPPED);
    // The manager marks it stopped with ERROR_PROCESS_ABORTED, since the service never reported
    // STOPPED.
    EXPECT_EQ(s.dwWin32ExitCode, plat::ERROR_PROCESS_ABORTED);
}

// The service was never started, so the first poll reads STOPPED, no pause runs, and the stop
// succeeds.
TEST_F(RealServiceTest, AServiceThatIsNotRunningStopsAtOnce) {
    ASSERT_TRUE(daemon_.ready());
    g_fakeTicks = 0;
    EXPECT_TRUE(detail::StopServiceWith(u"TestService", {&fakeTicks, &fakePause}));
    EXPECT_EQ(messages(),
              (std::vector<std::string>{
                  "Attempt to stop service TestService",
                  "StopService QueryServiceConfig TestService ServiceType: SERVICE_DEMAND_START 00000003",
                  "StopService-QueryServiceStatusEx: TestService state: SERVICE_STOPPED 00000001 "
                  "(dwCurrent-dwStart):0 dwTimeOut:15000",
                  "StopService-QueryServiceStatusEx: TestService state: SERVICE_STOPPED 00000001",
              }));
}

}  // namespace
