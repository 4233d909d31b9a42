// kdx-scan against the simulated scanner served by kdx-simd: the job's sides as files with their metadata.
#include "tools/kdx-scan/scan_command.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include "tests/testing/read_file.h"
#include "tests/testing/scan_job.h"
#include "tests/testing/sim_daemon.h"
#include "tests/testing/temp_prefix.h"
#include "tests/testing/tool_run.h"

namespace {

using kdx::testing::readFile;
using kdx::testing::runTool;
using kdx::testing::ToolRun;

// The simulator's config is expected to yield two sheets, and --duplex asks for both sides, so
// four stems result, each with a .pgm image and an .xml metadata file. A P5 image with maxval 255
// stores one byte per pixel, so its size is the header's length plus width × height, here 2552 ×
// 3328 bytes.
TEST(KdxScan, ScansTheSimulatedJobIntoOneFilePerSide) {
    kdx::testing::TempPrefix prefix;
    const auto config = prefix.root() / "simd.conf";
    std::ofstream(config) << "paper adf duplex 2\n";
    kdx::testing::SimDaemon daemon(config);
    ASSERT_TRUE(daemon.ready());
    // Both preconditions use ASSERT, so a failed setup stops the test before kdx-scan runs.
    ASSERT_EQ(kdx::testing::installDriver().code, 0);

    const auto out = prefix.root() / "scans";
    const ToolRun scan =
        runTool(runKdxScan, {"--out", out.string(), "--duplex", "--mode", "gray", "--resolution", "300"});
    // Stdout and stderr are joined because the checked messages may appear on either stream, and
    // the joined text is printed when an assertion fails.
    const std::string output = scan.out + scan.err;
    ASSERT_EQ(scan.code, 0) << output;
    EXPECT_NE(
        output.find("kdx-scan: no service announces the scanner; kdx-scan holds its device-present event\n"),
        std::string::npos);
    EXPECT_NE(output.find("kdx-scan: 2 sheet(s), images and metadata in "), std::string::npos) << output;
    // SCOPED_TRACE names the side being checked, so a failure inside the loop says which file it
    // came from.
    for (const char* stem : {"page-1-front", "page-1-back", "page-2-front", "page-2-back"}) {
        SCOPED_TRACE(stem);
        const std::string image = readFile(out / (std::string(stem) + ".pgm"));
        ASSERT_TRUE(image.starts_with("P5\n2552 3328\n255\n")) << image.substr(0, 20);
        EXPECT_EQ(image.size(), std::string("P5\n2552 3328\n255\n").size() + 2552u * 3328u);
        EXPECT_NE(readFile(out / (std::string(stem) + ".xml")).find("<Compression>None</Compression>"),
                  std::string::npos);
    }
}

// The config file of kdx-simd in the test's prefix.
std::filesystem::path simulatorConfig(const kdx::testing::TempPrefix& prefix, const std::string& simulator) {
    // The temporary ofstream is flushed and closed at the end of the statement, so the file is
    // complete before its path is handed to the daemon. Each call overwrites simd.conf at the
    // prefix root.
    const auto config = prefix.root() / "simd.conf";
    std::ofstream(config) << simulator;
    return config;
}

// A simplex job on the simulated scanner served by kdx-simd, installed in the test's prefix.
ToolRun scanWith(const kdx::testing::TempPrefix& prefix, const std::string& simulator) {
    // The daemon is destroyed when scanWith returns, after the job has run. EXPECT is used instead
    // of ASSERT because gtest's ASSERT macros cannot be used in a function that returns a value.
    kdx::testing::SimDaemon daemon(simulatorConfig(prefix, simulator));
    EXPECT_TRUE(daemon.ready());
    EXPECT_EQ(kdx::testing::installDriver().code, 0);
    return kdx::testing::scanJob(prefix.root() / "scans");
}

// The simulator is set up so reading fails after the first sheet. kdx-scan exits 1, prints the
// device's error document on stderr, and keeps page 1's image and metadata, while no page-2 file
// is written.
TEST(KdxScan, AReadFailureMidJobKeepsTheSheetsAlreadyRead) {
    kdx::testing::TempPrefix prefix;
    kdx::testing::SimDaemon daemon(simulatorConfig(prefix, "paper adf simplex 3\njam 2\n"));
    ASSERT_TRUE(daemon.ready());
    ASSERT_EQ(kdx::testing::installDriver().code, 0);
    const ToolRun scan = kdx::testing::scanJob(prefix.root() / "scans");
    EXPECT_EQ(scan.code, 1);
    const auto out = prefix.root() / "scans";
    // Stdout is matched exactly, up to the last line, which names the one image written together
    // with its dimensions.
    EXPECT_EQ(scan.out,
              "kdx-scan: scanner \\\\?\\usb#vid_e9d2&pid_04e1#sim&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}\n"
              "kdx-scan: no service announces the scanner; kdx-scan holds its device-present event\n"
              "kdx-scan: sheet 1 read\n"
              "kdx-scan: " +
                  (out / "page-1-front.pgm").string() + " (2552 x 3328)\n");
    EXPECT_EQ(
        scan.err,
        "kdx-scan: reading failed: <Result><ErrorCode>8</ErrorCode><Description>An item is jammed in the "
        "scanner.</Description></Result>\n");
    const std::string image = readFile(out / "page-1-front.pgm");
    EXPECT_EQ(image.size(), std::string("P5\n2552 3328\n255\n").size() + 2552u * 3328u);
    EXPECT_NE(readFile(out / "page-1-front.xml").find("<Compression>None</Compression>"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(out / "page-2-front.pgm"));

    // With the jammed sheets taken out and a sheet loaded, the next job in the same prefix is whole.
    const ToolRun again = kdx::testing::scanOneSheet(daemon, prefix.root() / "again");
    EXPECT_EQ(again.code, 0) << again.out << again.err;
    EXPECT_NE(again.out.find("kdx-scan: 1 sheet(s), images and metadata in "), std::string::npos)
        << again.out;
    EXPECT_TRUE(std::filesystem::exists(prefix.root() / "again" / "page-1-front.pgm"));
}

TEST(KdxScan, ADevicePresentEventItCannotCreateIsAnError) {
    // Giving the folder to another owner needs privileges, so without root the test is skipped
    // rather than failed.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the objects folder to another account";
    kdx::testing::TempPrefix prefix;
    // An objects folder of another account is refused, so no object can be made in it.
    const std::filesystem::path objects = prefix.root() / "objects";
    ASSERT_TRUE(std::filesystem::create_directory(objects));
    // After the chown the folder belongs to an account other than the test's, and kdx-scan is
    // expected to fail creating its event there with exit 1 and to never print the holds-its-event
    // line.
    ASSERT_EQ(::chown(objects.c_str(), 65534, 65534), 0);
    const ToolRun scan = scanWith(prefix, "paper adf simplex 1\n");
    EXPECT_EQ(scan.code, 1);
    EXPECT_EQ(scan.err, "kdx-scan: cannot create the scanner's device-present event: GetLastError=5\n");
    EXPECT_EQ(scan.out.find("holds its device-present event"), std::string::npos) << scan.out;
}

// An unknown --mode value is a usage error: exit code 2 and the usage text, checked on the joined
// output.
TEST(KdxScan, RefusesWordsItDoesNotKnow) {
    const ToolRun refused = runTool(runKdxScan, {"--mode", "sepia"});
    const std::string output = refused.out + refused.err;
    EXPECT_EQ(refused.code, 2);
    EXPECT_TRUE(output.starts_with("usage: kdx-scan")) << output;
}

}  // namespace
