#include <gtest/gtest.h>
#include <filesystem>
#include <string>
#include <vector>
#include "tests/testing/read_file.h"
#include "tests/testing/scm_daemon.h"
#include "tests/testing/temp_prefix.h"
#include "tests/testing/tool_run.h"
#include "tools/kdx-sc/sc_command.h"

namespace {

using kdx::testing::runTool;

const std::string kUsage =
    "usage: kdx-sc [--prefix DIR] query|qc|delete|stop NAME\n"
    "       kdx-sc [--prefix DIR] create NAME COMMAND-LINE [start=auto|demand|disabled] [depend=A/B]\n"
    "       kdx-sc [--prefix DIR] start NAME [ARGUMENTS...]\n"
    "       kdx-sc [--prefix DIR] control NAME CODE [EVENT-TYPE [DATA]]\n";

std::string status(const std::string& state, const std::string& accepted, const std::string& pid,
                   const std::string& exitCode = "0") {
    return "SERVICE_NAME: Svc\nSTATE: " + state + "\nCONTROLS_ACCEPTED: " + accepted +
           "\nWIN32_EXIT_CODE: " + exitCode +
           "\nSERVICE_EXIT_CODE: 0\nCHECKPOINT: 0\nWAIT_HINT: 0\nPID: " + pid + "\n";
}

// The PID line's number of a printed status.
std::string pidOf(const std::string& printed) {
    const std::size_t at = printed.find("PID: ");
    return at == std::string::npos ? "" : printed.substr(at + 5, printed.find('\n', at) - at - 5);
}

TEST(KdxSc, RoundTripInAFreshPrefix) {
    kdx::testing::TempPrefix prefix;
    std::filesystem::create_directories(prefix.driveC() / "svc");
    std::filesystem::create_symlink(KDX_TEST_SERVICE_PATH, prefix.driveC() / "svc" / "kdx-test-service");
    const std::string log = (prefix.root() / "service.log").native();
    const std::string line = "\"C:\\svc\\kdx-test-service\" " + log + " accept=E7";

    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--prefix", prefix.root().native()});
        return runTool(&runKdxSc, args);
    };
    auto r = run({"create", "Svc", line, "start=demand", "depend=RPCSS/Other"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "created Svc\n");
    r = run({"qc", "svc"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "SERVICE_NAME: svc\nTYPE: 0x10\nSTART_TYPE: 3 DEMAND_START\nERROR_CONTROL: 1\n"
              "BINARY_PATH_NAME: " +
                  line +
                  "\nLOAD_ORDER_GROUP: \nDEPENDENCIES: RPCSS/Other\nSERVICE_START_NAME: LocalSystem\n"
                  "DISPLAY_NAME: Svc\n");
    r = run({"start", "Svc"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "kdx-sc: start Svc: error 1722\n");

    kdx::testing::ScmDaemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.errors();
    r = run({"start", "Svc", "one"});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string pid = pidOf(r.out);
    EXPECT_NE(pid, "0");
    EXPECT_EQ(r.out, status("4 RUNNING", "0x000000E7", pid));
    r = run({"control", "Svc", "0x0B", "3", "a1b2C3"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "RESULT: 3\n" + status("4 RUNNING", "0x000000E7", pid));
    r = run({"control", "Svc", "200"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 13), "RESULT: 1234\n");
    r = run({"control", "Svc", "7"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "kdx-sc: control Svc: error 1052\n");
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
    EXPECT_EQ(r.out, status("1 STOPPED", "0x00000000", "0"));
    r = run({"delete", "Svc"});
    EXPECT_EQ(r.out, "deleted Svc\n");
    r = run({"query", "Svc"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "kdx-sc: query Svc: error 1060\n");
    EXPECT_NE(kdx::testing::readFile(log).find("\ncontrol 11 type 3 data a1b2c3 on the main thread\n"),
              std::string::npos);
}

TEST(KdxSc, BadInputAnswersTheUsage) {
    kdx::testing::TempPrefix prefix;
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
    };
    for (const auto& args : kCases) {
        SCOPED_TRACE(testing::Message() << "case " << (&args - kCases.data()));
        const auto r = runTool(&runKdxSc, args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, kUsage);
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
