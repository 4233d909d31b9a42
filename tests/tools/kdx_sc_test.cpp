/*
 * Drives the service-control tool against a test service placed in a temporary prefix, with an
 * ScmDaemon as the manager. The round-trip test walks through create, qc, start with and without
 * the manager, controls, stop, query and delete. Another injects device, power and session events
 * and checks in the service's log that each reached its handler with the expected control, type
 * and data. Another follows the console session through injected session events, and the last
 * checks that malformed arguments print the usage and exit 2. status and pidOf build and parse the
 * tool's status text.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include "platform/com/console_session.h"
#include "tests/testing/read_file.h"
#include "tests/testing/scm_daemon.h"
#include "tests/testing/temp_prefix.h"
#include "tests/testing/tool_run.h"
#include "tools/kdx-sc/sc_command.h"

namespace {

using kdx::testing::runTool;

// The exact text that every bad-usage case must print on standard error.
const std::string kUsage =
    "usage: kdx-sc [--prefix DIR] query|qc|delete|stop NAME\n"
    "       kdx-sc [--prefix DIR] create NAME COMMAND-LINE [start=auto|demand|disabled] [depend=A/B]\n"
    "       kdx-sc [--prefix DIR] start NAME [ARGUMENTS...]\n"
    "       kdx-sc [--prefix DIR] control NAME CODE [EVENT-TYPE [DATA]]\n"
    "       kdx-sc [--prefix DIR] device NAME arrival|removal|TYPE INTERFACE-NAME [CLASS-GUID]\n"
    "       kdx-sc [--prefix DIR] power NAME suspend|resume-critical|resume-suspend|resume-auto|TYPE\n"
    "       kdx-sc [--prefix DIR] session NAME connect|disconnect|logon|logoff|lock|unlock|remote-connect|"
    "remote-disconnect|TYPE SESSION-ID [UID]\n";

// The status block the tool prints for the service named Svc; the win32 exit code defaults to 0.
std::string status(const std::string& state, const std::string& accepted, const std::string& pid,
                   const std::string& exitCode = "0") {
    return "SERVICE_NAME: Svc\nSTATE: " + state + "\nCONTROLS_ACCEPTED: " + accepted +
           "\nWIN32_EXIT_CODE: " + exitCode +
           "\nSERVICE_EXIT_CODE: 0\nCHECKPOINT: 0\nWAIT_HINT: 0\nPID: " + pid + "\n";
}

// The PID line's number of a printed status.
std::string pidOf(const std::string& printed) {
    // 5 is the length of the PID label with its space; a status with no PID line gives an empty
    // string.
    const std::size_t at = printed.find("PID: ");
    return at == std::string::npos ? "" : printed.substr(at + 5, printed.find('\n', at) - at - 5);
}

TEST(KdxSc, RoundTripInAFreshPrefix) {
    kdx::testing::TempPrefix prefix;
    std::filesystem::create_directories(prefix.driveC() / "svc");
    std::filesystem::create_symlink(KDX_TEST_SERVICE_PATH, prefix.driveC() / "svc" / "kdx-test-service");
    const std::string log = (prefix.root() / "service.log").native();
    // accept=E7 is passed through to the test service and comes back as CONTROLS_ACCEPTED
    // 0x000000E7.
    const std::string line = "\"C:\\svc\\kdx-test-service\" " + log + " accept=E7";

    auto run = [&](std::vector<std::string> args) {
        // Every run of this test puts --prefix first.
        args.insert(args.begin(), {"--prefix", prefix.root().native()});
        return runTool(&runKdxSc, args);
    };
    auto r = run({"create", "Svc", line, "start=demand", "depend=RPCSS/Other"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "created Svc\n");
    // qc given a lower-case name still finds Svc and echoes the name as typed, while DISPLAY_NAME
    // keeps the spelling used at creation.
    r = run({"qc", "svc"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "SERVICE_NAME: svc\nTYPE: 0x10\nSTART_TYPE: 3 DEMAND_START\nERROR_CONTROL: 1\n"
              "BINARY_PATH_NAME: " +
                  line +
                  "\nLOAD_ORDER_GROUP: \nDEPENDENCIES: RPCSS/Other\nSERVICE_START_NAME: LocalSystem\n"
                  "DISPLAY_NAME: Svc\n");
    // No manager is running yet, so start fails.
    r = run({"start", "Svc"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "kdx-sc: start Svc: error 1722\n");

    kdx::testing::ScmDaemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.errors();
    // Arguments the manager would drop with the connection: one too long, or too many long ones together.
    r = run({"start", "Svc", std::string(30 * 1024, 'a')});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "kdx-sc: start Svc: error 87\n");
    std::vector<std::string> many = {"start", "Svc"};
    many.insert(many.end(), 20, std::string(4096, 'b'));
    r = run(many);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "kdx-sc: start Svc: error 87\n");
    r = run({"start", "Svc", "one"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The PID is taken from the output, so only its being nonzero is checked.
    const std::string pid = pidOf(r.out);
    EXPECT_NE(pid, "0");
    EXPECT_EQ(r.out, status("4 RUNNING", "0x000000E7", pid));
    // Control 11 with event type 3 and hex data: the result is the data's size, 3 bytes for
    // a1b2C3, and the log below shows the data lower-cased.
    r = run({"control", "Svc", "0x0B", "3", "a1b2C3"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "RESULT: 3\n" + status("4 RUNNING", "0x000000E7", pid));
    // The test service answers code 200 with 1234; only the RESULT line is compared.
    r = run({"control", "Svc", "200"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 13), "RESULT: 1234\n");
    r = run({"control", "Svc", "7"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "kdx-sc: control Svc: error 1052\n");
    // Starting a service that is already running fails.
    r = run({"start", "Svc"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "kdx-sc: start Svc: error 1056\n");
    r = run({"stop", "Svc"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The service may have ended by the time the status is read.
    const std::string state = r.out.substr(18, r.out.find('\n', 18) - 18);
    EXPECT_TRUE(state == "STATE: 3 STOP_PENDING" || state == "STATE: 1 STOPPED") << r.out;
    EXPECT_EQ(daemon.terminate(), 0);  // which waits for the service's end
    r = run({"query", "Svc"});
    EXPECT_EQ(r.code, 0) << r.err;
    // Once stopped, the service reports no accepted controls and PID 0.
    EXPECT_EQ(r.out, status("1 STOPPED", "0x00000000", "0"));
    r = run({"delete", "Svc"});
    EXPECT_EQ(r.out, "deleted Svc\n");
    r = run({"query", "Svc"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "kdx-sc: query Svc: error 1060\n");
    EXPECT_NE(kdx::testing::readFile(log).find("\ncontrol 11 type 3 data a1b2c3 on the main thread\n"),
              std::string::npos);
}

TEST(KdxSc, InjectedEventsReachTheHandlerAsThePlatformsSourcesSendThem) {
    kdx::testing::TempPrefix prefix;
    // Here the daemon starts before create, which shows that either order works.
    kdx::testing::placeTestService(prefix.driveC(), KDX_TEST_SERVICE_PATH);
    const std::filesystem::path log = prefix.root() / "service.log";
    kdx::testing::ScmDaemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.errors();
    ASSERT_EQ(
        runTool(&runKdxSc, {"create", "Svc", "\"C:\\svc\\kdx-test-service\" " + log.native() + " accept=E7"})
            .code,
        0);
    ASSERT_EQ(runTool(&runKdxSc, {"start", "Svc"}).code, 0);

    // The device blocks: size, type 5, 0, the class in memory order, the UTF-16LE name and its NUL.
    const std::string kImage = "200000000500000000000000c61fdd6b0f81d011bec708002be2092f78000000";
    // 1024 x characters in UTF-16LE: the pair 78 00 repeated 1024 times.
    std::string longName;
    for (int i = 0; i < 1024; ++i)
        longName += "7800";
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    // Named and numeric types reach the service alike, so 0x8002 arrives as 32770. A given class
    // GUID replaces the default class bytes. In session data the id comes last, little-endian, so
    // 0x10 and 16 both give 10000000 and 4294967295 gives ffffffff. The optional user id never
    // appears in the data.
    const Case kCases[] = {
        {{"device", "Svc", "arrival", "x"}, "control 11 type 32768 data " + kImage},
        {{"device", "Svc", "removal", "x"}, "control 11 type 32772 data " + kImage},
        {{"device", "Svc", "0x8002", "x"}, "control 11 type 32770 data " + kImage},
        {{"device", "Svc", "32771", "x", "{11111111-2222-3333-4444-555555555555}"},
         "control 11 type 32771 data 20000000050000000000000011111111222233334444555555555555"
         "78000000"},
        {{"device", "Svc", "arrival", std::string(1024, 'x')},  // the longest name taken
         "control 11 type 32768 data 1e0800000500000000000000c61fdd6b0f81d011bec708002be2092f" + longName +
             "0000"},
        {{"power", "Svc", "suspend"}, "control 13 type 4 data none"},
        {{"power", "Svc", "resume-critical"}, "control 13 type 6 data none"},
        {{"power", "Svc", "resume-suspend"}, "control 13 type 7 data none"},
        {{"power", "Svc", "resume-auto"}, "control 13 type 18 data none"},
        {{"power", "Svc", "10"}, "control 13 type 10 data none"},
        {{"session", "Svc", "connect", "7", "1234"}, "control 14 type 1 data 0800000007000000"},
        {{"session", "Svc", "disconnect", "7"}, "control 14 type 2 data 0800000007000000"},
        {{"session", "Svc", "remote-connect", "0x10"}, "control 14 type 3 data 0800000010000000"},
        {{"session", "Svc", "remote-disconnect", "16"}, "control 14 type 4 data 0800000010000000"},
        {{"session", "Svc", "logon", "1"}, "control 14 type 5 data 0800000001000000"},
        {{"session", "Svc", "logoff", "1"}, "control 14 type 6 data 0800000001000000"},
        {{"session", "Svc", "lock", "1"}, "control 14 type 7 data 0800000001000000"},
        {{"session", "Svc", "unlock", "1"}, "control 14 type 8 data 0800000001000000"},
        {{"session", "Svc", "9", "4294967295"}, "control 14 type 9 data 08000000ffffffff"},
    };
    for (const Case& c : kCases) {
        const auto r = runTool(&runKdxSc, c.args);
        EXPECT_EQ(r.code, 0) << r.err;
        // The test service answers the size of the block it was given.
        const std::size_t data = c.line.find(" data ") + 6;
        const std::size_t bytes = c.line.compare(data, 4, "none") == 0 ? 0 : (c.line.size() - data) / 2;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "RESULT: " + std::to_string(bytes));
    }
    EXPECT_EQ(runTool(&runKdxSc, {"stop", "Svc"}).code, 0);
    EXPECT_EQ(daemon.terminate(), 0);
    const std::string text = kdx::testing::readFile(log);
    std::vector<std::string> seen;
    // Keeps each complete log line that starts with control 11, 13 or 14 and skips the service's
    // other lines.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        if (text.compare(at, 11, "control 11 ") == 0 || text.compare(at, 11, "control 13 ") == 0 ||
            text.compare(at, 11, "control 14 ") == 0)
            seen.push_back(text.substr(at, end - at));
    // There must be exactly one logged line per case, in the same order, each handled on the main
    // thread.
    ASSERT_EQ(seen.size(), std::size(kCases));
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], kCases[i].line + " on the main thread");
}

TEST(KdxSc, TheConsoleSessionFollowsInjectedConnectAndDisconnect) {
    kdx::testing::TempPrefix prefix;
    kdx::testing::placeTestService(prefix.driveC(), KDX_TEST_SERVICE_PATH);
    kdx::testing::ScmDaemon daemon;
    ASSERT_EQ(runTool(&runKdxSc, {"create", "Svc",
                                  "\"C:\\svc\\kdx-test-service\" " +
                                      (prefix.root() / "service.log").native() + " accept=E7"})
                  .code,
              0);
    ASSERT_EQ(runTool(&runKdxSc, {"start", "Svc"}).code, 0);
    // Before any event there is no console session.
    EXPECT_EQ(plat::WTSGetActiveConsoleSessionId(), plat::kNoConsoleSession);
    struct Step {
        std::vector<std::string> args;
        plat::DWORD session;
        std::optional<plat::DWORD> user;
    };
    // A connect with a user id sets both values, while lock and a remote connect leave them alone.
    // A disconnect of that session clears both. A connect without a user id takes the calling
    // process's uid, and type 2 given as a number clears the session the same way a disconnect
    // does.
    const Step kSteps[] = {
        {{"session", "Svc", "connect", "3", "1001"}, 3, 1001},
        {{"session", "Svc", "lock", "3"}, 3, 1001},  // other types leave the console alone
        {{"session", "Svc", "remote-connect", "5", "7"}, 3, 1001},
        {{"session", "Svc", "disconnect", "3"}, plat::kNoConsoleSession, std::nullopt},
        {{"session", "Svc", "connect", "4"}, 4, static_cast<plat::DWORD>(::getuid())},
        {{"session", "Svc", "2", "4"}, plat::kNoConsoleSession, std::nullopt},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(testing::Message() << step.args[2] << " " << step.args[3]);
        EXPECT_EQ(runTool(&runKdxSc, step.args).code, 0);
        EXPECT_EQ(plat::WTSGetActiveConsoleSessionId(), step.session);
        EXPECT_EQ(plat::consoleUserId(), step.user);
    }
}

TEST(KdxSc, BadInputAnswersTheUsage) {
    kdx::testing::TempPrefix prefix;
    // The data cases include 2 * 64 * 1024 + 2 hex characters, which decode to 65537 bytes and are
    // refused. The 1025-character interface name is one more than the longest name the events test
    // accepts.
    const std::vector<std::vector<std::string>> kCases = {
        {},
        {"query"},
        {"frobnicate", "Svc"},
        {"query", "Svc", "extra"},
        {"create", "Svc"},
        {"create", "Svc", "C:\\x.exe", "start=sometimes"},
        {"control", "Svc"},
        {"control", "Svc", "12x"},
        {"control", "Svc", "-1"},
        {"control", "Svc", "0x100000000"},
        {"control", "Svc", "11", "zz"},
        {"control", "Svc", "11", "0", "abc"},
        {"control", "Svc", "11", "0", "0g"},
        {"control", "Svc", "11", "0", std::string(2 * 64 * 1024 + 2, 'a')},
        {"control", "Svc", "11", "0", "00", "more"},
        {"device", "Svc", "arrival"},
        {"device", "Svc", "arrive", "x"},
        {"device", "Svc", "arrival", std::string(1025, 'x')},
        {"device", "Svc", "arrival", "x", "{6BDD1FC6-810F-11D0-BEC7}"},
        {"device", "Svc", "arrival", "x", "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}", "more"},
        {"power", "Svc"},
        {"power", "Svc", "sleep"},
        {"power", "Svc", "suspend", "more"},
        {"session", "Svc", "connect"},
        {"session", "Svc", "attach", "1"},
        {"session", "Svc", "connect", "x1"},
        {"session", "Svc", "connect", "1", "-5"},
        {"session", "Svc", "connect", "1", "5", "more"},
    };
    for (const auto& args : kCases) {
        // The trace names each case by its index, taken from its address within the vector.
        SCOPED_TRACE(testing::Message() << "case " << (&args - kCases.data()));
        const auto r = runTool(&runKdxSc, args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, kUsage);
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
