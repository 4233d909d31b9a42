// kdx-qz-host end to end: the host in a child process creates Scanner_KDX from the prefix's registration,
// finds the scanner kdx-simd serves and kdx-install installed, and scans through the stand-in data source
// the device key names, scripted by its environment variable.
#include <gtest/gtest.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "tests/qz4hal/standin/standin_control.h"
#include "tests/qz4hal/standin/standin_image.h"
#include "tests/testing/read_file.h"
#include "tests/testing/sim_daemon.h"
#include "tests/testing/temp_prefix.h"
#include "tests/testing/tool_process.h"
#include "tests/testing/tool_run.h"
#include "tools/kdx-install/install_command.h"
#include "tools/kdx-qz-host/qz_host_command.h"
#include "tools/kdx-reg/reg_command.h"

namespace {

using kdx::testing::runTool;
using kdx::testing::ToolProcess;

constexpr char kDeviceKey[] =
    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\0000";
constexpr char kScriptVariable[] = "KDX_STANDIN_SCRIPT";

// Exit code and both streams of one host child; out is everything tool.rest() collected from
// standard output, err what tool.errors() returned.
struct HostRun {
    int code;
    std::string out;
    std::string err;
};

// Splits at '\n' with getline, so a trailing newline adds no empty last element and empty text
// gives an empty vector; the info test's count of 17 relies on this.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// True when `wanted` appear in `all` in this order (others between them allowed).
bool inOrder(const std::vector<std::string>& all, const std::vector<std::string>& wanted) {
    // next counts how many entries of wanted have been matched, and each line of all can advance
    // it at most once; e.g. all {a, x, b} with wanted {a, b} ends at 2 and is true, with wanted
    // {b, a} only b matches, next ends at 1 and it is false.
    std::size_t next = 0;
    for (const std::string& line : all)
        if (next < wanted.size() && line == wanted[next]) ++next;
    return next == wanted.size();
}

// The PGM the host writes for the stand-in's grey page `page` (from 1) of width x height.
std::string greyPage(std::uint32_t page, std::uint32_t width, std::uint32_t height) {
    // Binary PGM: the header "P5\n<width> <height>\n255\n", then one byte per pixel, row by row,
    // each from standInSample for this page; page counts from 1 like the N in page-N-front.pgm.
    std::string image = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            image += static_cast<char>(standInSample(page, x, y, 0));
    return image;
}

// Members are built in declaration order, so prefix_ exists before simd_, and script_ and out_ can
// use its root; every test gets a fresh prefix and daemon.
class QzHostEndToEnd : public testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so no test runs without a ready simulator
        // daemon.
        ASSERT_TRUE(simd_.ready()) << simd_.errors();
        // kdx-install takes its modules from the folder that holds the host binary the build names
        // in KDX_QZ_HOST.
        const std::filesystem::path from = std::filesystem::path(KDX_QZ_HOST).parent_path();
        const kdx::testing::ToolRun install = runTool(runKdxInstall, {"--instance", "sim&1", "--from", from});
        ASSERT_EQ(install.code, 0) << install.err;
        // The values the service registration writes, and the stand-in in place of the maker's source.
        for (const auto& [name, value] :
             {std::pair<std::string, std::string>{"TWAIN_DS_PATH", KDX_STANDIN_DS},
              {"INPROC_CLSID", "{8F2CE1EB-EC4E-493F-9B51-3736F743E2DD}"},
              {"HAL_CLSID", "{5A06CC06-2B73-4DD5-A026-8A4F6ED43A80}"}})
            ASSERT_EQ(runTool(runKdxReg, {"set", kDeviceKey, name, "REG_SZ", value}).code, 0);
        ::setenv(kScriptVariable, script_.c_str(), 1);
    }
    // Removes the variable that SetUp set with overwrite 1, so nothing later in this process sees
    // the path of a prefix that no longer exists.
    void TearDown() override { ::unsetenv(kScriptVariable); }

    // Writes the script (empty by default) and deletes the previous log, so the log holds only
    // this run's lines. It then puts the host path first as the program name and collects standard
    // output before waiting for the exit code.
    HostRun host(std::vector<std::string> args, const std::string& script = {}) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the child starts.
        std::ofstream(script_) << script;
        // A missing log is not an error for remove; it just returns false, as on the first run of
        // each test.
        std::filesystem::remove(log());
        args.insert(args.begin(), KDX_QZ_HOST);
        ToolProcess tool(args);
        const std::string out = tool.rest();
        const int code = tool.wait();
        return {code, out, tool.errors()};
    }
    std::filesystem::path log() const { return script_.string() + ".log"; }

    kdx::testing::TempPrefix prefix_;
    kdx::testing::SimDaemon simd_;
    std::filesystem::path script_ = prefix_.root() / "standin.txt";
    // The folder passed to scan as --out; the tests expect files named
    // page-<sheet>-<side>.<pgm|jpg> in it.
    std::filesystem::path out_ = prefix_.root() / "scans";
};

TEST_F(QzHostEndToEnd, InfoPrintsEveryAnswerOfTheInstalledModule) {
    const HostRun run = host({"info"});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<std::string> printed = lines(run.out);
    // Asserting the count first keeps printed.end() - 1 valid; with an empty vector the slice
    // below would be undefined.
    ASSERT_EQ(printed.size(), 17u) << run.out;
    EXPECT_EQ(
        std::vector<std::string>(printed.begin(), printed.end() - 1),
        (std::vector<std::string>{
            "FriendlyName: Telqa Orvandel",
            "ShortName: KDX",
            "HasISISSupport: 0x80004001",
            "ISISDriverName: 0x80004001",
            "IsInstalled: 1",
            "EventCount: 8",
            "EventNames: SIMPLEX:DUPLEX:FRONT_FEED:F1,F2,F3,F4,F5,F6,F7,F8",
            "SupportedResolutions: 200,300,600",
            "SupportedImageCaps: "
            "CUSTOMDSDATA,MOIRE,INVERT,MULTITWAIN,MULTISCANNER,DUPLEX,FLIPBACKSIDE,FRONTFEED,LCDPROFILES",
            "HasMFButton: 1",
            "GetInterface: {55C04371-8CF1-4E73-84B0-6F597A60D323}",
            "GetDevicePoperties: {55C04371-8CF1-4E73-84B0-6F597A60D323}",
            "GetPresentation 0: a picture",
            "GetPresentation 1: a picture",
            "GetPresentation 2: a picture",
            "GetLastError: 0",
        }));
    // Only the start and end of the GetDefaults line are pinned; the fields between them are not
    // compared.
    EXPECT_TRUE(printed.back().starts_with("GetDefaults: Flatbed=0 Sheetfed=0 ADF=2 TPA=0 Endorser=0 "))
        << printed.back();
    EXPECT_TRUE(
        printed.back().ends_with(" MaxBufferSize=64000 Value=0 LinesScanned=0 PagesScanned=0 ActiveSide=0"))
        << printed.back();
}

TEST_F(QzHostEndToEnd, ASimplexGreyJobWritesEachSheetAtTheScriptedSize) {
    // The script is key=value lines: two sheets of grey images, 200 by 100 each; the host is asked
    // for gray with no --resolution.
    const HostRun run = host({"scan", "--mode", "gray", "--out", out_.string()},
                             "sheets=2\nimage=gray\nwidth=200\nheight=100\n");
    ASSERT_EQ(run.code, 0) << run.err;
    // One line per sheet in transfer order, each with the size the script gave.
    EXPECT_EQ(run.out, "kdx-qz-host: " + (out_ / "page-1-front.pgm").string() + " (200 x 100)\n" +
                           "kdx-qz-host: " + (out_ / "page-2-front.pgm").string() + " (200 x 100)\n");
    EXPECT_EQ(kdx::testing::readFile(out_ / "page-1-front.pgm"), greyPage(1, 200, 100));
    EXPECT_EQ(kdx::testing::readFile(out_ / "page-2-front.pgm"), greyPage(2, 200, 100));
    // A simplex job writes front sides only.
    EXPECT_FALSE(std::filesystem::exists(out_ / "page-1-back.pgm"));
    const std::vector<std::string> logged = lines(kdx::testing::readFile(log()));
    // Compared with the duplex test, 0x1013 goes from 0 to 1 with --duplex, 0x0101 from 1 to 2 and
    // 0x0100 from 0 to 6 with color and --jpeg, and 0x1118 from 300 with no --resolution to the
    // 200 given there.
    EXPECT_TRUE(inOrder(logged, {"CONTROL/IDENTITY/OPENDS", "CONTROL/CAPABILITY/SET 0x1013 BOOL ONEVALUE 0",
                                 "CONTROL/CAPABILITY/SET 0x0101 UINT16 ONEVALUE 1",
                                 "CONTROL/CAPABILITY/SET 0x0100 UINT16 ONEVALUE 0",
                                 "CONTROL/CAPABILITY/SET 0x1118 FIX32 ONEVALUE 300",
                                 "CONTROL/USERINTERFACE/ENABLEDS", "CONTROL/IDENTITY/CLOSEDS"}))
        << kdx::testing::readFile(log());
}

TEST_F(QzHostEndToEnd, ADuplexColourJpegJobWritesBothSidesOfEverySheet) {
    const HostRun run =
        host({"scan", "--duplex", "--mode", "color", "--jpeg", "--resolution", "200", "--out", out_.string()},
             "sheets=2\nduplex=1\nimage=jpeg\nwidth=120\nheight=80\n");
    ASSERT_EQ(run.code, 0) << run.err;
    std::string expected;
    // The stand-in's JPEG stream of each page in transfer order, which the host writes untouched.
    StandInKnobs knobs;
    knobs.image = ImageKind::JPEG;
    knobs.width = 120;
    knobs.height = 80;
    // page counts transfers, not sheets: sheet 1 front is 1, its back 2, sheet 2 front 3, its back
    // 4.
    std::uint32_t page = 0;
    for (const char* side : {"page-1-front.jpg", "page-1-back.jpg", "page-2-front.jpg", "page-2-back.jpg"}) {
        // Labels any failure in this iteration with the file it concerns.
        SCOPED_TRACE(side);
        ++page;
        expected += "kdx-qz-host: " + (out_ / side).string() + " (120 x 80)\n";
        const std::string image = kdx::testing::readFile(out_ / side);
        const StandInPage stream = makePage(knobs, page);
        EXPECT_EQ(image, std::string(stream.data.begin(), stream.data.end()));
    }
    EXPECT_EQ(run.out, expected);
    const std::vector<std::string> logged = lines(kdx::testing::readFile(log()));
    EXPECT_TRUE(inOrder(logged, {"CONTROL/IDENTITY/OPENDS", "CONTROL/CAPABILITY/SET 0x1013 BOOL ONEVALUE 1",
                                 "CONTROL/CAPABILITY/SET 0x0101 UINT16 ONEVALUE 2",
                                 "CONTROL/CAPABILITY/SET 0x0100 UINT16 ONEVALUE 6",
                                 "CONTROL/CAPABILITY/SET 0x1118 FIX32 ONEVALUE 200",
                                 "CONTROL/USERINTERFACE/ENABLEDS", "CONTROL/IDENTITY/CLOSEDS"}))
        << kdx::testing::readFile(log());
}

// The stand-in jams the first transfer of sheet 2; the host names the status, fails, and keeps sheet 1.
TEST_F(QzHostEndToEnd, AJamOnSheetTwoIsPrintedByNameAndKeepsSheetOne) {
    // Three sheets of 64 by 40 grey images, plus an xferfail entry that makes one transfer fail.
    const HostRun run = host({"scan", "--mode", "gray", "--out", out_.string()},
                             "sheets=3\nimage=gray\nwidth=64\nheight=40\nxferfail=1,1,20,2\n");
    // A failed job exits with 1; bad arguments give 2, as the last test shows.
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "kdx-qz-host: START failed: QZHARDWARE_STATUS_PAPERJAM (0xC0000005)\n");
    EXPECT_EQ(run.out, "kdx-qz-host: " + (out_ / "page-1-front.pgm").string() + " (64 x 40)\n");
    EXPECT_EQ(kdx::testing::readFile(out_ / "page-1-front.pgm"), greyPage(1, 64, 40));
    // The folder holds nothing besides sheet 1's front: no partial sheet 2 file and no sheet 3.
    // With a single entry the iteration order does not matter.
    EXPECT_EQ(std::vector<std::filesystem::path>(std::filesystem::directory_iterator(out_), {}),
              std::vector<std::filesystem::path>{out_ / "page-1-front.pgm"});
    // The data source is still closed after the failed transfer.
    EXPECT_TRUE(inOrder(lines(kdx::testing::readFile(log())), {"CONTROL/IDENTITY/CLOSEDS"}));
}

TEST_F(QzHostEndToEnd, AnUnpluggedScannerIsNotInstalled) {
    // The simulator daemon takes the unplug command and answers "ok" before the host starts.
    ASSERT_EQ(simd_.command("unplug"), "ok");
    const HostRun run = host({"scan", "--out", out_.string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "kdx-qz-host: the scanner is not installed\n");
    // at(4) is the fifth printed line, IsInstalled in the info test's order; at throws if the host
    // printed fewer lines.
    EXPECT_EQ(lines(host({"info"}).out).at(4), "IsInstalled: 0");
}

// A plain test without the fixture: runTool runs the command in this process, with no prefix or
// daemon, because argument checking comes first.
TEST(QzHostCommand, AnswersBadArgumentsWithTheUsageLine) {
    const std::string usage =
        "usage: kdx-qz-host [--progid PROGID] info | scan [--duplex] [--mode bw|gray|color] [--jpeg] "
        "[--resolution N] [--options TEXT] [--out DIR]\n";
    // An empty command line, an unknown command, an extra word after info, an unknown mode, a zero
    // resolution and one with a trailing letter, --out without a folder, an unknown option, and
    // --progid without a value.
    const std::vector<std::vector<std::string>> kCases = {
        {},
        {"print"},
        {"info", "extra"},
        {"scan", "--mode", "sepia"},
        {"scan", "--resolution", "0"},
        {"scan", "--resolution", "12x"},
        {"scan", "--out"},
        {"scan", "--colour"},
        {"--progid"},
    };
    for (const auto& args : kCases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const kdx::testing::ToolRun run = runTool(runKdxQzHost, args);
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.err, usage);
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
