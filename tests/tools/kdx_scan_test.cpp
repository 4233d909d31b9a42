// kdx-scan against the simulated scanner served by kdx-simd: the job's sides as files with their metadata.
#include "tools/kdx-scan/scan_command.h"

#include <gtest/gtest.h>
#include <fstream>
#include <sstream>
#include "tests/testing/read_file.h"
#include "tests/testing/sim_daemon.h"
#include "tests/testing/temp_prefix.h"
#include "tools/kdx-install/install_command.h"

namespace {

using kdx::testing::readFile;

const std::filesystem::path kDriver = KDXJ_PATH;

int RunTool(int (*tool)(std::span<const std::string>, std::ostream&, std::ostream&),
            std::vector<std::string> args, std::string* output = nullptr) {
    std::ostringstream out, err;
    const int code = tool(args, out, err);
    if (output) *output = out.str() + err.str();
    return code;
}

TEST(KdxScan, ScansTheSimulatedJobIntoOneFilePerSide) {
    kdx::testing::TempPrefix prefix;
    const auto config = prefix.root() / "simd.conf";
    std::ofstream(config) << "paper adf duplex 2\n";
    kdx::testing::SimDaemon daemon(config);
    ASSERT_TRUE(daemon.ready());
    ASSERT_EQ(RunTool(runKdxInstall, {"--instance", "sim&1", "--from", kDriver.parent_path().string()}), 0);

    const auto out = prefix.root() / "scans";
    std::string output;
    ASSERT_EQ(RunTool(runKdxScan,
                      {"--out", out.string(), "--duplex", "--mode", "gray", "--resolution", "300"}, &output),
              0)
        << output;
    EXPECT_NE(
        output.find("kdx-scan: no service announces the scanner; kdx-scan holds its device-present event\n"),
        std::string::npos);
    EXPECT_NE(output.find("kdx-scan: 2 sheet(s), images and metadata in "), std::string::npos) << output;
    for (const char* stem : {"page-1-front", "page-1-back", "page-2-front", "page-2-back"}) {
        SCOPED_TRACE(stem);
        const std::string image = readFile(out / (std::string(stem) + ".pgm"));
        ASSERT_TRUE(image.starts_with("P5\n2552 3328\n255\n")) << image.substr(0, 20);
        EXPECT_EQ(image.size(), std::string("P5\n2552 3328\n255\n").size() + 2552u * 3328u);
        EXPECT_NE(readFile(out / (std::string(stem) + ".xml")).find("<Compression>None</Compression>"),
                  std::string::npos);
    }
}

TEST(KdxScan, RefusesWordsItDoesNotKnow) {
    std::string output;
    EXPECT_EQ(RunTool(runKdxScan, {"--mode", "sepia"}, &output), 2);
    EXPECT_TRUE(output.starts_with("usage: kdx-scan")) << output;
}

}  // namespace
