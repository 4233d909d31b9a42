/*
 * End-to-end tests that run services under a live kdx-scmd daemon. The fixture places the test
 * service binary in the prefix's drive C and builds command lines that pass it a log path and
 * options. It creates services through its manager handle, reads their status and reads back the
 * lines the service logged. The tests cover the start and stop states, control data and handler
 * results, handler timeouts, the accepted-controls mask, killed services and managers, deletion
 * while running, boot-time auto start in dependency order, the platform's error numbers, refusal
 * of another account, SIGTERM as a stop, and controls the service posts to itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/registry/registry.h"
#include "platform/service/service_bounds.h"
#include "platform/service/service_control.h"
#include "platform/service/service_dispatcher.h"
#include "platform/service/unique_service_handle.h"
#include "tests/testing/child_process.h"
#include "tests/testing/error_names.h"
#include "tests/testing/read_file.h"
#include "tests/testing/scm_daemon.h"
#include "tests/testing/temp_prefix.h"

namespace {

using namespace plat;
using kdx::testing::IsError;
using ScHandle = UniqueServiceHandle;
using Clock = std::chrono::steady_clock;

// This limits every wait in eventually and so decides how long a test may hang before it fails.
constexpr auto kBound = std::chrono::seconds(30);

// This forwards to the shared helper, narrowing the DWORD pid to pid_t.
bool processEnds(DWORD pid) {
    return kdx::testing::processEnds(static_cast<pid_t>(pid));
}

// Waits until `done` holds, re-checking whenever the other processes may have moved on.
template <class Condition>
bool eventually(Condition done) {
    // The condition is polled with a yield between checks; it returns false once 30 seconds have
    // passed without the condition holding.
    const Clock::time_point deadline = Clock::now() + kBound;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

class ServiceRun : public ::testing::Test {
  protected:
    void SetUp() override {
        // The binary whose path is fixed at build time goes into the prefix's drive C, where
        // command() names it C:\svc\kdx-test-service.
        kdx::testing::placeTestService(prefix_.driveC(), KDX_TEST_SERVICE_PATH);
        log_ = prefix_.root() / "service.log";
        manager_.reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    }
    // This resets the start bound that RefusalsAnswerThePlatformsNumbers changes, so it cannot
    // carry into later tests.
    void TearDown() override { detail::setServiceStartBound(0); }

    // The log path comes first, then the options. For example, "hold accept=1" gives the quoted
    // program, the log path, then hold accept=1.
    std::u16string command(const std::string& options) const {
        return u"\"C:\\svc\\kdx-test-service\" " + toUtf16(log_.native()) +
               (options.empty() ? u"" : u" " + toUtf16(options));
    }
    ScHandle create(const char16_t* name, const std::string& options, DWORD start = SERVICE_DEMAND_START,
                    const char16_t* dependencies = nullptr) {
        return create(name, command(options), start, dependencies);
    }
    // This overload takes a whole command line, for services that do not point at the test binary.
    ScHandle create(const char16_t* name, const std::u16string& line, DWORD start,
                    const char16_t* dependencies) {
        return ScHandle(CreateServiceW(manager_.get(), name, name, SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, start, SERVICE_ERROR_NORMAL, line.c_str(),
                                       nullptr, nullptr, dependencies, nullptr, nullptr));
    }
    // A failed query records a test failure but still returns the zeroed structure, so callers go
    // on and report their own mismatch.
    static SERVICE_STATUS_PROCESS status(SC_HANDLE service) {
        SERVICE_STATUS_PROCESS s{};
        DWORD needed = 0;
        EXPECT_TRUE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&s),
                                         sizeof(s), &needed))
            << GetLastError();
        return s;
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::string text = kdx::testing::readFile(log_);
        // Only lines ending in a newline are returned, so a line still being written is left out.
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            result.push_back(text.substr(at, end - at));
        return result;
    }
    // Stops a running service and waits for its process to end.
    void stopAndWait(SC_HANDLE service) {
        // The pid is read before the stop because after the process ends the status reports pid 0.
        const DWORD pid = status(service).dwProcessId;
        SERVICE_STATUS s{};
        EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &s)) << GetLastError();
        EXPECT_TRUE(processEnds(pid));
    }

    kdx::testing::TempPrefix prefix_;
    std::filesystem::path log_;
    ScHandle manager_;
};

TEST_F(ServiceRun, StartsThroughTheStatesAndStopsWhenTold) {
    kdx::testing::ScmDaemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.errors();
    ScHandle service = create(u"TestService", "hold accept=1");
    ASSERT_NE(service.get(), nullptr) << GetLastError();
    // These are named events a service started with "hold" waits on: Go lets its start finish, and
    // End lets its stop finish.
    UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, u"Global\\KdxTestServiceGo"));
    UniqueHandle end(CreateEventW(nullptr, TRUE, FALSE, u"Global\\KdxTestServiceEnd"));

    BOOL started = FALSE;
    DWORD startError = 0;
    // StartServiceW returns only once the service has finished starting, so it runs on another
    // thread while the test inspects the pending state.
    std::thread starter([&] {
        const char16_t* args[] = {u"first", u"second"};
        started = StartServiceW(service.get(), 2, args);
        startError = GetLastError();
    });
    SERVICE_STATUS_PROCESS pending{};
    // A nonzero pid means the process exists while the start is still pending, and no controls are
    // accepted yet.
    EXPECT_TRUE(eventually([&] {
        pending = status(service.get());
        return pending.dwProcessId != 0;
    }));
    EXPECT_EQ(pending.dwCurrentState, SERVICE_START_PENDING);
    EXPECT_EQ(pending.dwControlsAccepted, 0u);
    SetEvent(go.get());
    starter.join();
    ASSERT_TRUE(started) << startError;

    const SERVICE_STATUS_PROCESS running = status(service.get());
    EXPECT_EQ(running.dwCurrentState, SERVICE_RUNNING);
    // accept=1 shows up as the accepted-controls mask of 1.
    EXPECT_EQ(running.dwControlsAccepted, 1u);
    EXPECT_EQ(running.dwProcessId, pending.dwProcessId);
    EXPECT_EQ(running.dwServiceType, SERVICE_WIN32_OWN_PROCESS);

    SERVICE_STATUS s{};
    EXPECT_TRUE(ControlService(service.get(), SERVICE_CONTROL_INTERROGATE, &s)) << GetLastError();
    EXPECT_EQ(s.dwCurrentState, SERVICE_RUNNING);
    // The stop leaves the service in STOP_PENDING until End is set.
    ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, &s)) << GetLastError();
    EXPECT_EQ(s.dwCurrentState, SERVICE_STOP_PENDING);
    EXPECT_EQ(status(service.get()).dwCurrentState, SERVICE_STOP_PENDING);
    // While the stop is pending, a second stop is refused with ERROR_SERVICE_CANNOT_ACCEPT_CTRL.
    EXPECT_FALSE(ControlService(service.get(), SERVICE_CONTROL_STOP, &s));
    EXPECT_THAT(GetLastError(), IsError(ERROR_SERVICE_CANNOT_ACCEPT_CTRL));
    SetEvent(end.get());
    EXPECT_TRUE(processEnds(running.dwProcessId));
    EXPECT_TRUE(eventually([&] { return status(service.get()).dwProcessId == 0; }));
    const SERVICE_STATUS_PROCESS stopped = status(service.get());
    EXPECT_EQ(stopped.dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(stopped.dwWin32ExitCode, 0u);
    // Main runs on a thread other than the dispatcher's, the interrogate (4) and stop (1) controls
    // reach the handler on the dispatcher's thread, and the dispatcher returns 1 after main
    // returns.
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "main on another thread with TestService first second",
                           "control 4 type 0 data none on the main thread",
                           "control 1 type 0 data none on the main thread",
                           "main returns",
                           "dispatcher returned 1 on the main thread",
                       }));
}

TEST_F(ServiceRun, AControlWithEventDataReachesTheHandlerAndItsResultComesBack) {
    kdx::testing::ScmDaemon daemon;
    // One service with mask E7 serves the three tests that follow.
    ScHandle service = create(u"TestService", "accept=E7");
    ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr)) << GetLastError();

    const BYTE data[] = {0x01, 0x02, 0x03, 0xFE, 0x00};
    DWORD result = 0;
    // The service is found by name without regard to case. The handler's result here is the size
    // of the data, 5, and its log line shows the data in hex with event type 5.
    ASSERT_TRUE(SendServiceControl(u"testservice", 11, sizeof(data), data, &result, nullptr))
        << GetLastError();
    EXPECT_EQ(result, sizeof(data));
    SERVICE_STATUS s{};
    // The handler answers control 200 with 1234, which becomes the last error, and the status is
    // still returned.
    EXPECT_FALSE(ControlService(service.get(), 200, &s));
    EXPECT_THAT(GetLastError(), IsError(1234));
    EXPECT_EQ(s.dwCurrentState, SERVICE_RUNNING);
    stopAndWait(service.get());
    const std::vector<std::string> seen = lines();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[1], "control 11 type 5 data 010203fe00 on the main thread");
    EXPECT_EQ(seen[2], "control 200 type 0 data none on the main thread");
}

TEST_F(ServiceRun, AHandlerThatDoesNotAnswerInTimeGivesTimeoutAndLaterControlsFollowItsReturn) {
    // With a 1000 ms bound for handlers, control 201, whose handler waits for Release, comes back
    // with ERROR_SERVICE_REQUEST_TIMEOUT.
    kdx::testing::ScmDaemon daemon({"--handler-bound", "1000"});
    UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, u"Global\\KdxTestServiceRelease"));
    ScHandle service = create(u"TestService", "accept=E7");
    ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr)) << GetLastError();

    SERVICE_STATUS s{};
    EXPECT_FALSE(ControlService(service.get(), 201, &s));
    EXPECT_THAT(GetLastError(), IsError(ERROR_SERVICE_REQUEST_TIMEOUT));
    // The stuck handler is left to finish; the next control waits in the dispatcher's queue behind it.
    SetEvent(release.get());
    // Control 200 is handled only after 201's handler returns, which is why the log shows 201
    // first.
    EXPECT_FALSE(ControlService(service.get(), 200, &s));
    EXPECT_THAT(GetLastError(), IsError(1234));
    stopAndWait(service.get());
    const std::vector<std::string> seen = lines();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[1], "control 201 type 0 data none on the main thread");
    EXPECT_EQ(seen[2], "control 200 type 0 data none on the main thread");
}

TEST_F(ServiceRun, TheAcceptedMaskGatesControlsByThePlatformsMapping) {
    kdx::testing::ScmDaemon daemon;
    struct Case {
        const char* accept;
        DWORD control;
        DWORD error;  // 0: reaches the handler
    };
    // Masks are in hex. With E7, controls 6 to 10 are refused with 1052 and the others listed
    // pass. With 1, controls 2, 3, 5, 12, 13 and 14 are refused. Controls 11 and 4 and numbers of
    // 128 and above pass under either mask. Each single-bit mask in the last row lets its one
    // control through.
    const Case kCases[] = {
        {"E7", 2, 0},    {"E7", 3, 0},     {"E7", 5, 0},    {"E7", 6, 1052}, {"E7", 7, 1052}, {"E7", 8, 1052},
        {"E7", 9, 1052}, {"E7", 10, 1052}, {"E7", 11, 0},   {"E7", 12, 0},   {"E7", 13, 0},   {"E7", 14, 0},
        {"E7", 4, 0},    {"E7", 128, 0},   {"E7", 255, 0},  {"1", 2, 1052},  {"1", 3, 1052},  {"1", 5, 1052},
        {"1", 12, 1052}, {"1", 13, 1052},  {"1", 14, 1052}, {"1", 11, 0},    {"1", 4, 0},     {"1", 129, 0},
        {"8", 6, 0},     {"10", 10, 0},    {"40", 13, 0},   {"80", 14, 0},   {"20", 12, 0},   {"4", 5, 0},
    };
    // The vector keeps each service's handle until the test ends, and the services keep running.
    std::vector<ScHandle> services;  // one running service per mask
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "accept=" << c.accept << " control " << c.control);
        const std::u16string name = u"Masked" + toUtf16(c.accept);
        // Only the first case of each mask finds no service; it creates and starts one named after
        // the mask.
        if (ScHandle opened{OpenServiceW(manager_.get(), name.c_str(), SERVICE_ALL_ACCESS)}; !opened) {
            services.push_back(create(name.c_str(), std::string("accept=") + c.accept));
            ASSERT_TRUE(StartServiceW(services.back().get(), 0, nullptr)) << GetLastError();
        }
        DWORD result = 0;
        // The control is sent by name with no data; result is not checked.
        const BOOL ok = SendServiceControl(name, c.control, 0, {}, &result, nullptr);
        if (c.error == 0) {
            EXPECT_TRUE(ok) << GetLastError();
        } else {
            EXPECT_FALSE(ok);
            EXPECT_THAT(GetLastError(), IsError(c.error));
        }
    }
}

}  // namespace

namespace {

// A SIGKILL leaves the status at STOPPED with ERROR_PROCESS_ABORTED, and the same record starts
// again afterwards.
TEST_F(ServiceRun, AKilledServiceReadsStoppedWithProcessAborted) {
    kdx::testing::ScmDaemon daemon;
    ScHandle service = create(u"TestService", "");
    ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr)) << GetLastError();
    const DWORD pid = status(service.get()).dwProcessId;
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    ASSERT_TRUE(processEnds(pid));
    ASSERT_TRUE(eventually([&] { return status(service.get()).dwProcessId == 0; }));
    const SERVICE_STATUS_PROCESS s = status(service.get());
    EXPECT_EQ(s.dwCurrentState, SERVICE_STOPPED);
    EXPECT_THAT(s.dwWin32ExitCode, IsError(ERROR_PROCESS_ABORTED));
    // It starts again afterwards.
    EXPECT_TRUE(StartServiceW(service.get(), 0, nullptr)) << GetLastError();
    stopAndWait(service.get());
}

TEST_F(ServiceRun, DeletingARunningServiceMarksItUntilItStops) {
    kdx::testing::ScmDaemon daemon;
    ScHandle service = create(u"TestService", "");
    ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr)) << GetLastError();
    // Deleting a running service only marks it. Opening, creating and deleting it again all fail
    // with ERROR_SERVICE_MARKED_FOR_DELETE until it stops.
    ASSERT_TRUE(DeleteService(service.get())) << GetLastError();
    EXPECT_EQ(OpenServiceW(manager_.get(), u"TestService", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_THAT(GetLastError(), IsError(ERROR_SERVICE_MARKED_FOR_DELETE));
    EXPECT_EQ(create(u"TestService", "").get(), nullptr);
    EXPECT_THAT(GetLastError(), IsError(ERROR_SERVICE_MARKED_FOR_DELETE));
    EXPECT_FALSE(DeleteService(service.get()));
    EXPECT_THAT(GetLastError(), IsError(ERROR_SERVICE_MARKED_FOR_DELETE));

    // Once the process has ended the manager removes the record, so the name eventually gives
    // ERROR_SERVICE_DOES_NOT_EXIST.
    stopAndWait(service.get());
    EXPECT_TRUE(eventually([&] {
        ScHandle again(OpenServiceW(manager_.get(), u"TestService", SERVICE_ALL_ACCESS));
        return !again && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
    }));
}

TEST_F(ServiceRun, TheBootStartsAutomaticServicesAfterTheirDependencies) {
    // The records exist before the daemon starts, so its boot pass sees them. Hal depends on Base,
    // which is demand start but is started for Hal. Broken exits with 1064, so OnBroken gets
    // ERROR_SERVICE_DEPENDENCY_FAIL. Manual is never started.
    ASSERT_NE(create(u"Hal", "", SERVICE_AUTO_START, u"RPCSS\0Base\0").get(), nullptr);
    ASSERT_NE(create(u"Base", "", SERVICE_DEMAND_START, nullptr).get(), nullptr);
    ASSERT_NE(create(u"Broken", "fail=1064", SERVICE_AUTO_START, nullptr).get(), nullptr);
    ASSERT_NE(create(u"OnBroken", "", SERVICE_AUTO_START, u"Broken\0").get(), nullptr);
    ASSERT_NE(create(u"Manual", "", SERVICE_DEMAND_START, nullptr).get(), nullptr);
    // The daemon is started only after all the records are in place.
    kdx::testing::ScmDaemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.errors();

    ScHandle hal(OpenServiceW(manager_.get(), u"Hal", SERVICE_ALL_ACCESS));
    ScHandle base(OpenServiceW(manager_.get(), u"Base", SERVICE_ALL_ACCESS));
    ScHandle broken(OpenServiceW(manager_.get(), u"Broken", SERVICE_ALL_ACCESS));
    ScHandle onBroken(OpenServiceW(manager_.get(), u"OnBroken", SERVICE_ALL_ACCESS));
    ScHandle manual(OpenServiceW(manager_.get(), u"Manual", SERVICE_ALL_ACCESS));
    // The test waits for both outcomes, OnBroken's failure and Hal running, before the states are
    // read.
    ASSERT_TRUE(eventually([&] { return status(onBroken.get()).dwWin32ExitCode != 0; }));
    ASSERT_TRUE(eventually([&] { return status(hal.get()).dwCurrentState == SERVICE_RUNNING; }));
    EXPECT_EQ(status(base.get()).dwCurrentState, SERVICE_RUNNING);
    EXPECT_EQ(status(broken.get()).dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(status(broken.get()).dwWin32ExitCode, 1064u);
    EXPECT_EQ(status(onBroken.get()).dwCurrentState, SERVICE_STOPPED);
    EXPECT_THAT(status(onBroken.get()).dwWin32ExitCode, IsError(ERROR_SERVICE_DEPENDENCY_FAIL));
    EXPECT_EQ(status(manual.get()).dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(status(manual.get()).dwProcessId, 0u);
    // The base started before the service that depends on it.
    const std::vector<std::string> seen = lines();
    // A line's index in the log, or the log's size when it is missing.
    const auto at = [&](const std::string& line) {
        return std::find(seen.begin(), seen.end(), line) - seen.begin();
    };
    // Base logged its start before Hal did.
    EXPECT_LT(at("main on another thread with Base"), at("main on another thread with Hal"));
}

TEST_F(ServiceRun, SigtermToTheManagerShutsDownThenStopsAndLeavesNoProcess) {
    std::optional<kdx::testing::ScmDaemon> daemon(std::in_place);
    ScHandle service = create(u"TestService", "accept=5");
    ScHandle plain = create(u"Plain", "accept=1");
    ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr)) << GetLastError();
    ASSERT_TRUE(StartServiceW(plain.get(), 0, nullptr)) << GetLastError();
    const DWORD pids[] = {status(service.get()).dwProcessId, status(plain.get()).dwProcessId};
    // On SIGTERM the manager sends shutdown (5) to the service that accepts it and stop (1) to
    // both, and both processes have ended by the time terminate returns.
    EXPECT_EQ(daemon->terminate(), 0);
    for (const DWORD pid : pids)
        EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0) << pid;
    std::vector<std::string> seen = lines();
    // Sorting removes the interleaving of the two services' lines.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "control 1 type 0 data none on the main thread",
                        "control 1 type 0 data none on the main thread",
                        "control 5 type 0 data none on the main thread",
                        "dispatcher returned 1 on the main thread",
                        "dispatcher returned 1 on the main thread",
                        "main on another thread with Plain",
                        "main on another thread with TestService",
                        "main returns",
                        "main returns",
                    }));
    const std::string text = kdx::testing::readFile(log_);
    // The shutdown control was logged before any stop.
    EXPECT_LT(text.find("control 5"), text.find("control 1"));
}

TEST_F(ServiceRun, AKilledManagerTakesItsServicesWithIt) {
    std::optional<kdx::testing::ScmDaemon> daemon(std::in_place);
    ScHandle service = create(u"TestService", "");
    ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr)) << GetLastError();
    const DWORD pid = status(service.get()).dwProcessId;
    ASSERT_EQ(::kill(daemon->pid(), SIGKILL), 0);
    // A daemon killed by SIGKILL reports 128 plus the signal number, 137.
    EXPECT_EQ(daemon->terminate(), 128 + SIGKILL);
    EXPECT_TRUE(processEnds(pid));
    // Nothing runs now, and nothing says otherwise.
    EXPECT_EQ(status(service.get()).dwCurrentState, SERVICE_STOPPED);
}

TEST_F(ServiceRun, RefusalsAnswerThePlatformsNumbers) {
    kdx::testing::ScmDaemon daemon;
    // The "hold" service waits for Go, so the bounded start below times out.
    ScHandle running = create(u"Running", "hold");
    ScHandle disabled = create(u"Disabled", "", SERVICE_DISABLED);
    // A program outside the prefix's drives cannot be started and gives ERROR_FILE_NOT_FOUND, the
    // same as a missing program.
    ScHandle outside = create(u"Outside", u"/bin/true", SERVICE_DEMAND_START, nullptr);
    ScHandle missing = create(u"Missing", u"\"C:\\svc\\missing.exe\"", SERVICE_DEMAND_START, nullptr);
    ScHandle failing = create(u"Failing", "fail=1064");
    ScHandle idle = create(u"Idle", "");
    UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, u"Global\\KdxTestServiceGo"));
    // End starts out signalled, so the final stop of the held service does not wait.
    UniqueHandle end(CreateEventW(nullptr, TRUE, TRUE, u"Global\\KdxTestServiceEnd"));
    // With a 200 ms bound, the start times out no sooner than that. The service stays in
    // START_PENDING for the cases that follow.
    detail::setServiceStartBound(200);
    const auto began = Clock::now();
    EXPECT_FALSE(StartServiceW(running.get(), 0, nullptr));
    EXPECT_THAT(GetLastError(), IsError(ERROR_SERVICE_REQUEST_TIMEOUT));
    EXPECT_GE(Clock::now() - began, std::chrono::milliseconds(200));
    detail::setServiceStartBound(0);

    struct Case {
        const char* what;
        std::function<BOOL()> call;
        DWORD error;
    };
    SERVICE_STATUS s{};
    DWORD result = 0;
    // Each case is called once, after the last error is cleared, and must fail with its number.
    const Case kCases[] = {
        {"start a starting service", [&] { return StartServiceW(running.get(), 0, nullptr); },
         ERROR_SERVICE_ALREADY_RUNNING},
        {"stop a starting service", [&] { return ControlService(running.get(), SERVICE_CONTROL_STOP, &s); },
         ERROR_SERVICE_CANNOT_ACCEPT_CTRL},
        {"start a disabled service", [&] { return StartServiceW(disabled.get(), 0, nullptr); },
         ERROR_SERVICE_DISABLED},
        {"a program outside the drives", [&] { return StartServiceW(outside.get(), 0, nullptr); },
         ERROR_FILE_NOT_FOUND},
        {"a program that is not there", [&] { return StartServiceW(missing.get(), 0, nullptr); },
         ERROR_FILE_NOT_FOUND},
        {"a service that stops first", [&] { return StartServiceW(failing.get(), 0, nullptr); }, 1064},
        {"control a stopped service", [&] { return ControlService(idle.get(), SERVICE_CONTROL_STOP, &s); },
         ERROR_SERVICE_NOT_ACTIVE},
        {"control no service", [&] { return SendServiceControl(u"Nobody", 128, 0, {}, &result, nullptr); },
         ERROR_SERVICE_DOES_NOT_EXIST},
        {"event data over 64 KiB",
         [&] {
             // Data of 64 KiB + 1 bytes is refused before the named service is looked up.
             const std::vector<BYTE> data(64 * 1024 + 1);
             return SendServiceControl(u"Running", 11, 0, data, &result, nullptr);
         },
         ERROR_INVALID_PARAMETER},
        {"a dispatcher the manager did not start",
         [&] {
             // A dispatcher in this test process was not started by the manager, so it cannot
             // connect.
             char16_t name[] = u"Running";
             const SERVICE_TABLE_ENTRYW table[] = {{name, [](DWORD, LPWSTR*) {}}, {nullptr, nullptr}};
             return StartServiceCtrlDispatcherW(table);
         },
         ERROR_FAILED_SERVICE_CONTROLLER_CONNECT},
        {"a handler outside a dispatcher",
         [&] {
             // Registering a handler outside a dispatcher fails the same way.
             return BOOL{RegisterServiceCtrlHandlerExW(
                             u"Running", [](DWORD, DWORD, void*, void*) { return DWORD{0}; }, nullptr) !=
                         nullptr};
         },
         ERROR_FAILED_SERVICE_CONTROLLER_CONNECT},
    };
    // Clearing the last error first means a case that fails without setting it shows up as a
    // mismatch.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_FALSE(c.call());
        EXPECT_THAT(GetLastError(), IsError(c.error));
    }
    // The pid is read while the service is still pending. Setting Go lets the start finish, and
    // then the service is stopped like any other.
    const DWORD pid = status(running.get()).dwProcessId;
    SetEvent(go.get());
    ASSERT_TRUE(eventually([&] { return status(running.get()).dwCurrentState == SERVICE_RUNNING; }));
    stopAndWait(running.get());
    EXPECT_TRUE(processEnds(pid));
}

}  // namespace

namespace {

constexpr const char* kDoorsRole = "prefix-doors-other-account";

// As another account: what each door of the prefix answers, as "registry=<n> objects=<n> manager=<n>".
int tryDoorsAsOtherAccount(const std::vector<std::string>& args) {
    // The group is changed first, because once the uid is changed the process may no longer change
    // its group. Exit code 103 means either call failed.
    const uid_t uid = static_cast<uid_t>(std::stoul(args.at(0)));
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) return 103;
    HKEY key = nullptr;
    // Each door is tried in turn, and its result is 0 if the door opened or the error number if it
    // did not.
    const LSTATUS registry = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Door", 0, KEY_READ, &key);
    if (registry == 0) RegCloseKey(key);
    UniqueHandle event(OpenEventW(SYNCHRONIZE, FALSE, u"Global\\Door"));
    const DWORD objects = event ? 0 : GetLastError();
    DWORD result = 0;
    const BOOL ok = SendServiceControl(u"TestService", SERVICE_CONTROL_INTERROGATE, 0, {}, &result, nullptr);
    const DWORD manager = ok ? 0 : GetLastError();
    // The one line sent here is what the parent reads with readLine.
    kdx::testing::tellParent("registry=" + std::to_string(registry) + " objects=" + std::to_string(objects) +
                             " manager=" + std::to_string(manager));
    return 0;
}

const bool kRegistered = kdx::testing::registerChild(kDoorsRole, &tryDoorsAsOtherAccount);

// A fresh prefix with its manager, a running service, a registry and a named object that grants others
// waiting: another account is refused at every door, also when the prefix itself is opened to it.
TEST_F(ServiceRun, AnotherAccountIsRefusedAtEveryDoorOfAFreshPrefix) {
    // Changing to another account needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child under another account";
    kdx::testing::ScmDaemon daemon;
    ScHandle service = create(u"TestService", "");
    ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr)) << GetLastError();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Door", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              0);
    RegCloseKey(key);
    // The event itself lets others wait, so a refusal of the object comes from the prefix and not
    // from the event's own rights.
    const ObjectSecurity waitOnly = ObjectSecurity::othersMayWait();
    const SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), &waitOnly, TRUE};
    UniqueHandle door(CreateEventW(&attributes, TRUE, TRUE, u"Global\\Door"));
    ASSERT_TRUE(door);
    const auto modeOf = [](const std::filesystem::path& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    };
    // A fresh prefix is owner-only: 0700 for the directories and 0600 for the registry file, with
    // no group or other bits on the socket.
    EXPECT_EQ(modeOf(prefix_.root()), 0700u);
    EXPECT_EQ(modeOf(prefix_.root() / "objects"), 0700u);
    EXPECT_EQ(modeOf(prefix_.root() / "registry.sqlite"), 0600u);
    EXPECT_EQ(modeOf(daemon.socket()) & 077, 0u);
    // 0711 lets others pass through the root directory, and the child reports the same refusals as
    // under 0700.
    for (const mode_t opened : {mode_t{0700}, mode_t{0711}}) {
        SCOPED_TRACE(testing::Message() << "prefix mode " << std::oct << opened);
        ASSERT_EQ(::chmod(prefix_.root().c_str(), opened), 0);
        kdx::testing::ChildProcess child(kDoorsRole, {"65534"});
        EXPECT_EQ(child.readLine(), "registry=1011 objects=5 manager=5");
        EXPECT_EQ(child.wait(), 0);
    }
    // Then opened to that account as far as the manager's socket: first as it is (owner-only), then with
    // the socket itself open, so the manager's own check of the caller is what refuses.
    ASSERT_EQ(::chmod(prefix_.root().c_str(), 0711), 0);
    // The socket's directory is opened too. With the socket at 0600, the file mode refuses the
    // connection and the daemon logs nothing. At 0666 the daemon refuses the caller itself and
    // logs its uid and pid.
    ASSERT_EQ(::chmod(daemon.socket().parent_path().c_str(), 0711), 0);
    for (const mode_t mode : {mode_t{0600}, mode_t{0666}}) {
        SCOPED_TRACE(testing::Message() << "socket mode " << std::oct << mode);
        ASSERT_EQ(::chmod(daemon.socket().c_str(), mode), 0);
        kdx::testing::ChildProcess child(kDoorsRole, {"65534"});
        EXPECT_EQ(child.readLine(), "registry=1011 objects=5 manager=5");
        EXPECT_EQ(child.wait(), 0);
        const std::string refusal =
            "kdx-scmd: refused a connection of uid 65534 (pid " + std::to_string(child.pid()) + ")\n";
        // The 0600 case runs first and leaves no line, so under 0666 the output holds just the one
        // refusal.
        EXPECT_EQ(daemon.errors(), mode == 0666 ? refusal : "");
    }
    stopAndWait(service.get());
}

}  // namespace

namespace {

TEST_F(ServiceRun, SigtermToAServiceArrivesAsTheStopControl) {
    kdx::testing::ScmDaemon daemon;
    ScHandle service = create(u"TestService", "");
    ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr)) << GetLastError();
    const DWORD pid = status(service.get()).dwProcessId;
    // SIGTERM reaches the handler as the stop control (1), and the service ends normally.
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
    ASSERT_TRUE(processEnds(pid));
    ASSERT_TRUE(eventually([&] { return status(service.get()).dwProcessId == 0; }));
    // An exit code of 0, rather than ERROR_PROCESS_ABORTED, shows the process stopped normally and
    // was not killed.
    EXPECT_EQ(status(service.get()).dwWin32ExitCode, 0u);  // it stopped, it did not die
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "main on another thread with TestService",
                           "control 1 type 0 data none on the main thread",
                           "main returns",
                           "dispatcher returned 1 on the main thread",
                       }));
}

TEST_F(ServiceRun, ControlsOfTheProcessesOwnSourcesShareTheDispatchersQueue) {
    kdx::testing::ScmDaemon daemon;
    // With "post", the service posts control 129 to its own dispatcher and logs "posted".
    ScHandle service = create(u"TestService", "post");
    ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr)) << GetLastError();
    stopAndWait(service.get());
    const std::vector<std::string> seen = lines();
    // Six lines: main, posted, the two controls, main returns, and the dispatcher's return.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[1], "posted");
    // The posted control was queued before the stop was sent, so it is handled first.
    EXPECT_EQ(seen[2], "control 129 type 2 data abcd on the main thread");
    EXPECT_EQ(seen[3], "control 1 type 0 data none on the main thread");
    // No dispatcher runs in the test process, so posting here fails.
    EXPECT_FALSE(detail::postServiceControl(129, 0, {}));  // no dispatcher runs in this process
}

}  // namespace
