// The installer's HWProps.ini: written with the defaults when absent, a person's file left alone.
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <string>
#include "tests/testing/read_file.h"
#include "tests/testing/temp_prefix.h"
#include "tests/testing/tool_run.h"
#include "tools/kdx-install/install_command.h"

namespace {

using kdx::testing::readFile;
using kdx::testing::runTool;
using kdx::testing::TempPrefix;
using kdx::testing::ToolRun;

const std::filesystem::path kDriver = KDXJ_PATH;

std::filesystem::path HwProps(const TempPrefix& prefix) {
    return prefix.driveC() / "Program Files (x86)" / "Brantomel" / "KDX" / "HWProps.ini";
}

// Each call runs the install command afresh, taking its files from the directory that holds
// kDriver.
ToolRun Install() {
    return runTool(runKdxInstall, {"--from", kDriver.parent_path().string()});
}

TEST(KdxInstallHwProps, WritesTheServicesKeysWithTheirDefaultsWhenAbsent) {
    TempPrefix prefix;
    const ToolRun install = Install();
    ASSERT_EQ(install.code, 0) << install.err;
    // The comparison is byte for byte, so key order and the CRLF line endings must match exactly.
    EXPECT_EQ(
        readFile(HwProps(prefix)),
        "[HAL]\r\nUpdateCountersInRegistry=0\r\n[Counters]\r\nMaxPadCount=30000\r\nMaxRollerCount=100000\r\n"
        "MaxCleanCount=1000\r\n");
    // Installing again keeps what is there.
    std::ofstream(HwProps(prefix), std::ios::app) << "[TWAIN]\r\nShown=1\r\n";
    // The appended TWAIN section is not among the defaults, so it would disappear if a second
    // install rewrote the file.
    const std::string before = readFile(HwProps(prefix));
    ASSERT_EQ(Install().code, 0);
    EXPECT_EQ(readFile(HwProps(prefix)), before);
}

TEST(KdxInstallHwProps, NeverChangesAPersonsFile) {
    TempPrefix prefix;
    // The directory is created first because std::ofstream does not create missing parent
    // directories.
    std::filesystem::create_directories(HwProps(prefix).parent_path());
    const std::string mine = "; tuned by hand\r\n[Counters]\r\nMaxPadCount=5\r\n";
    // This file lacks most default keys, so the check below also shows that missing keys are not
    // filled in.
    std::ofstream(HwProps(prefix)) << mine;
    const ToolRun install = Install();
    ASSERT_EQ(install.code, 0) << install.err;
    EXPECT_EQ(readFile(HwProps(prefix)), mine);
}

}  // namespace
