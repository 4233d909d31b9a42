// kdx-hal-scan end to end: the sample framework client as a child process of the test with the in-process
// module KDXIP.dll loaded in it, KDXIP's activation of the service class reaching the installed service
// under kdx-scmd with the real driver, and kdx-simd, in a fresh prefix with a console session.
#include "tools/kdx-hal-scan/hal_scan_command.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include "platform/base/utf.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/wait.h"
#include "platform/registry/registry.h"
#include "platform/service/service_control.h"
#include "support/device_path_names.h"
#include "support/msxml6_store_stl.h"
#include "tests/lld/core/jpeg_codec.h"
#include "tests/testing/child_process.h"
#include "tests/testing/hal_read_client.h"
#include "tests/testing/installed_service.h"
#include "tests/testing/prefix_processes.h"
#include "tests/testing/read_file.h"
#include "tests/testing/scan_job.h"
#include "tests/testing/tool_process.h"
#include "tests/testing/tool_run.h"
#include "tools/kdx-reg/reg_command.h"

namespace {

using kdx::testing::ChildProcess;
using kdx::testing::readFile;
using kdx::testing::ToolProcess;
const std::filesystem::path kScan = KDX_HAL_SCAN_PATH;
constexpr int kResolution = 200;
const std::string kScannerLines =
    "kdx-hal-scan: connected to ZRNHALKDX_0 {5A06CC06-2B73-4DD5-A026-8A4F6ED43A80}\n"
    "kdx-hal-scan: scanner \\\\?\\usb#vid_e9d2&pid_04e1#sim&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}\n"
    "kdx-hal-scan: KDX, serial number KDX1A0012345, firmware 1.07\n";

const bool kRegistered =
    kdx::testing::registerChild(kdx::testing::kHalReadClientRole, &kdx::testing::halReadClientMain);

// What a finished run of the tool gave.
struct ScanRun {
    int code;
    std::string out;
    std::string err;
};

// "kdx-hal-scan: <file> (W x L)" lines of a run: the files it says it wrote.
struct SaidFile {
    std::filesystem::path path;
    int width = 0;
    int length = 0;
};

std::vector<SaidFile> saidFiles(const std::string& out) {
    std::vector<SaidFile> files;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t open = line.rfind(" (");
        SaidFile file;
        if (!line.starts_with("kdx-hal-scan: /") || open == std::string::npos ||
            std::sscanf(line.c_str() + open, " (%d x %d)", &file.width, &file.length) != 2)
            continue;
        file.path = line.substr(14, open - 14);
        files.push_back(file);
    }
    return files;
}

// A binary anymap (P4, P5 or P6) whose pixels fill the rest of the file exactly.
struct Anymap {
    std::string magic;
    int width = 0, length = 0;
    std::string pixels;
};

std::optional<Anymap> parseAnymap(const std::string& bytes) {
    std::istringstream in(bytes);
    Anymap map;
    int maximum = 1;
    in >> map.magic >> map.width >> map.length;
    if (map.magic != "P4") in >> maximum;
    in.get();
    const std::size_t row = map.magic == "P6"   ? map.width * 3u
                            : map.magic == "P5" ? map.width
                                                : (map.width + 7u) / 8u;
    if ((map.magic != "P4" && map.magic != "P5" && map.magic != "P6") || maximum < 1 || !in ||
        bytes.size() - static_cast<std::size_t>(in.tellg()) != row * map.length)
        return std::nullopt;
    map.pixels = bytes.substr(static_cast<std::size_t>(in.tellg()));
    return map;
}

// The share of an anymap's samples that are light: a clear bit of P4 (a set bit is black there), a sample
// of 128 or more in P5 and P6.
double lightShare(const Anymap& map) {
    std::size_t light = 0, all = 0;
    for (const char c : map.pixels) {
        const auto byte = static_cast<unsigned char>(c);
        if (map.magic == "P4") {
            light += 8 - static_cast<std::size_t>(std::popcount(byte));
            all += 8;
        } else {
            light += byte >= 128;
            ++all;
        }
    }
    return all ? static_cast<double>(light) / static_cast<double>(all) : 0;
}

// The width and length an image file decodes to: JPEG through libjpeg-turbo, a binary anymap by its header
// when its pixels fill the rest of the file exactly.
std::optional<std::pair<int, int>> decodedSize(const std::filesystem::path& path, std::string& problem) {
    const std::string bytes = readFile(path);
    if (path.extension() == ".jpg") {
        const auto decoded = kdx::testing::DecodeJpeg(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, &problem);
        if (!decoded) return std::nullopt;
        return std::pair{decoded->width, decoded->height};
    }
    const std::optional<Anymap> map = parseAnymap(bytes);
    if (!map) {
        problem = "not a whole anymap: " + bytes.substr(0, 20);
        return std::nullopt;
    }
    return std::pair{map->width, map->length};
}

class KdxHalScanTest : public kdx::testing::InstalledServiceFixture {
  protected:
    void SetUp() override {
        InstalledServiceFixture::SetUp();
        // The demo's user at the console: a lock is taken only from the session a client's code 35 found.
        for (const auto& [name, value] : {std::pair{"ActiveSessionId", std::string("1")},
                                          std::pair{"UserId", std::to_string(::getuid())}})
            ASSERT_EQ(kdx::testing::runTool(
                          runKdxReg, {"set", "HKLM\\SYSTEM\\Prefix\\Console", name, "REG_DWORD", value})
                          .code,
                      0);
        ASSERT_NO_FATAL_FAILURE(startManager());
    }
    void TearDown() override {
        clients_.clear();
        InstalledServiceFixture::TearDown();
    }

    // kdx-hal-scan with `args`, writing into `out`, running.
    std::unique_ptr<ToolProcess> start(const std::filesystem::path& out,
                                       std::vector<std::string> args) const {
        args.insert(args.begin(), {kScan.string(), "--out", out.string()});
        return std::make_unique<ToolProcess>(args);
    }
    // The same, to its end.
    ScanRun scan(const std::filesystem::path& out, const std::vector<std::string>& args) const {
        const std::unique_ptr<ToolProcess> tool = start(out, args);
        const std::string said = tool->rest();
        return {tool->wait(), said, tool->errors()};
    }
    // A client of the shared read role, stepped by the test.
    ChildProcess& client(const std::string& name, std::vector<std::string> steps) {
        const ScanChoice choice{.mode = "gray", .resolution = kResolution};
        clients_.push_back(std::make_unique<ChildProcess>(
            kdx::testing::kHalReadClientRole,
            kdx::testing::halReadClientArgs(name, prefix_.root() / name, choice, steps)));
        std::filesystem::create_directories(prefix_.root() / name);
        return *clients_.back();
    }

    std::vector<std::unique_ptr<ChildProcess>> clients_;
};

struct ModeCase {
    const char* mode;
    bool duplex;
    bool jpeg;
    const char* extension;
};

class KdxHalScanModeTest : public KdxHalScanTest, public testing::WithParamInterface<ModeCase> {};

// Every side of every sheet becomes one file that decodes to the dimensions its document gives, with the
// sheet's Operation document beside it, which names the side and the page.
TEST_P(KdxHalScanModeTest, WritesEverySideAsAnImageOfItsDocumentsDimensions) {
    const ModeCase& c = GetParam();
    constexpr int kSheets = 2;
    loadPaper(c.duplex, kSheets);
    std::vector<std::string> args{"--mode", c.mode, "--resolution", std::to_string(kResolution)};
    if (c.duplex) args.push_back("--duplex");
    if (c.jpeg) args.push_back("--jpeg");
    const auto out = prefix_.root() / "scans";
    const ScanRun run = scan(out, args);
    ASSERT_EQ(run.code, kHalScanFinished) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.ends_with("kdx-hal-scan: 2 sheet(s), images and documents in " + out.string() + "\n"))
        << run.out;

    const std::vector<SaidFile> files = saidFiles(run.out);
    std::vector<std::string> names;
    for (const SaidFile& file : files)
        names.push_back(file.path.filename().string());
    std::vector<std::string> expected;
    for (int page = 1; page <= kSheets; ++page)
        for (const char* side : {"front", "back"})
            if (c.duplex || side == std::string("front"))
                expected.push_back("page-" + std::to_string(page) + "-" + side + c.extension);
    // The sides are said in the order they began, which the scanner chooses per sheet.
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);

    for (const SaidFile& file : files) {
        SCOPED_TRACE(file.path.filename().string());
        const std::string stem = file.path.stem().string();
        const std::string page = stem.substr(5, stem.find('-', 5) - 5);
        const std::string side = stem.ends_with("front") ? "Front" : "Back";
        // What the module handed the payload is the service's document of the sheet's reads.
        const std::string xml = readFile(out / (stem + ".xml"));
        EXPECT_TRUE(xml.starts_with("<Operation><Result>")) << xml.substr(0, 100);
        MSXML6StoreSTL document;
        ASSERT_TRUE(document.ParseXML(plat::toUtf16(xml).c_str()) && document.SeekRootNode());
        // The side's last read; raw duplex comes as one image of both sides, which the client splits.
        const std::u16string result =
            plat::toUtf16("/Operation/Result[Address/Page='" + page + "'][Address/Side='" + side +
                          "' or Address/Side='Both'][last()]");
        std::u16string named;
        EXPECT_TRUE(document.GetString((result + u"/Address/Side").c_str(), named));
        const int width = document.GetInt((result + u"/ImageDimensions/Width").c_str(), -1);
        const int length =
            document.GetInt((result + u"/ImageDimensions/Length").c_str(), -1) / (named == u"Both" ? 2 : 1);
        std::string problem;
        const auto size = decodedSize(file.path, problem);
        ASSERT_TRUE(size) << problem;
        EXPECT_EQ(*size, std::pair(width, length));
        EXPECT_EQ(*size, std::pair(file.width, file.length));
        // The test page is dark marks on white paper, in every mode: a side that comes out mostly dark
        // was written with its black and white the wrong way round.
        if (const std::optional<Anymap> map = parseAnymap(readFile(file.path))) {
            EXPECT_GT(lightShare(*map), 0.5);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, KdxHalScanModeTest,
    testing::Values(ModeCase{"color", false, false, ".ppm"}, ModeCase{"color", true, false, ".ppm"},
                    ModeCase{"gray", false, false, ".pgm"}, ModeCase{"gray", true, false, ".pgm"},
                    ModeCase{"lineart", false, false, ".pbm"}, ModeCase{"lineart", true, false, ".pbm"},
                    ModeCase{"color", false, true, ".jpg"}, ModeCase{"color", true, true, ".jpg"},
                    ModeCase{"gray", false, true, ".jpg"}, ModeCase{"gray", true, true, ".jpg"}),
    [](const testing::TestParamInfo<ModeCase>& info) {
        return std::string(info.param.mode) + (info.param.duplex ? "Duplex" : "Simplex") +
               (info.param.jpeg ? "Jpeg" : "Raw");
    });

// What a whole job says, line by line: the scanner, its counters, the lock, the raster buffer and each
// sheet. The raster buffer is the second this process made: the in-process module's Configure made its
// metadata buffer first.
TEST_F(KdxHalScanTest, SaysTheScannerTheBuffersAndEachSheetAsItIsRead) {
    loadPaper(true, 2);
    const auto out = prefix_.root() / "scans";
    const std::unique_ptr<ToolProcess> tool =
        start(out, {"--mode", "gray", "--duplex", "--resolution", std::to_string(kResolution)});
    const std::string said = tool->rest();
    ASSERT_EQ(tool->wait(), kHalScanFinished) << said << tool->errors();
    const std::string pid = std::to_string(tool->pid());
    std::string sheets;
    for (const char* page : {"1", "2"}) {
        sheets += "kdx-hal-scan: sheet " + std::string(page) + " read\n";
        for (const char* side : {"front", "back"})
            sheets +=
                "kdx-hal-scan: " + (out / ("page-" + std::string(page) + "-" + side + ".pgm")).string() +
                " (2552 x 2208)\n";
        // The scanner's background line comes with the job's first sheet.
        for (const char* side : {"front", "back"})
            if (page == std::string("1"))
                sheets +=
                    "kdx-hal-scan: " + (out / ("page-1-" + std::string(side) + ".background")).string() +
                    " (2552 bytes of background data)\n";
    }
    EXPECT_EQ(said, kScannerLines +
                        "kdx-hal-scan: counters: PadScanCount 1234, RollerScanCount 61234, ADFCount 61110, "
                        "ADFSimplexCount 56789, ADFDuplexCount 4321, ADFMultifeedCount 17, ADFJamCount 9, "
                        "FlatbedScanCount 0, ClearRollerScanCount 61110\n"
                        "kdx-hal-scan: scanner locked\n"
                        "kdx-hal-scan: raster buffer RasterBlocks." +
                        pid + ".2 (8 blocks of 1048576 bytes)\n" + sheets +
                        "kdx-hal-scan: 2 sheet(s), images and documents in " + out.string() + "\n");
    EXPECT_EQ(tool->errors(), "");
}

// A jam on sheet 2 of 3: sheet 1's sides are written, the driver's error is said, and the run ends with
// the paper error; the scanner is unlocked, so the next run scans.
TEST_F(KdxHalScanTest, AJamOnTheSecondSheetKeepsTheFirstAndEndsWithThePaperError) {
    loadPaper(false, 3);
    ASSERT_EQ(daemon_.command("jam 2"), "ok");
    const auto out = prefix_.root() / "scans";
    const ScanRun run = scan(out, {"--mode", "gray", "--resolution", std::to_string(kResolution)});
    EXPECT_EQ(run.code, kHalScanPaperError) << run.out;
    EXPECT_EQ(run.err,
              "kdx-hal-scan: reading sheet 2 failed: ErrorCode 8: An item is jammed in the scanner.\n");
    EXPECT_TRUE(
        run.out.ends_with("kdx-hal-scan: sheet 1 read\nkdx-hal-scan: " + (out / "page-1-front.pgm").string() +
                          " (2552 x 2208)\nkdx-hal-scan: " + (out / "page-1-front.background").string() +
                          " (2552 bytes of background data)\n"))
        << run.out;
    std::string problem;
    EXPECT_TRUE(decodedSize(out / "page-1-front.pgm", problem)) << problem;
    EXPECT_FALSE(std::filesystem::exists(out / "page-2-front.pgm"));
    for (const auto& entry : std::filesystem::directory_iterator(out))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "left behind: " << entry.path();

    loadPaper(false, 1);
    const ScanRun again = scan(prefix_.root() / "again", {"--mode", "gray"});
    EXPECT_EQ(again.code, kHalScanFinished) << again.out << again.err;
}

// A second client started once the first holds the lock, before the first's Read: it connects, then waits
// at LockScanner and scans once the first unlocks when its time-out allows; with a short one it reports
// the scanner in use once that time has passed from its first call, here while its connect (code 14) still
// waits for the holder.
TEST_F(KdxHalScanTest, AClientStartedBeforeTheFirstsReadWaitsForTheLockOrReportsTheScannerInUse) {
    loadPaper(false, 1);
    ChildProcess& first = client("first", {"open", "wait", "unlock"});
    ASSERT_EQ(first.readLine(), "connected 0x00000000");
    ASSERT_EQ(first.readLine(), "open 0x00000000");

    const ScanRun busy = scan(prefix_.root() / "busy", {"--timeout", "300"});
    EXPECT_EQ(busy.code, kHalScanInUse);
    EXPECT_EQ(busy.err, "kdx-hal-scan: scanner in use\n");
    EXPECT_EQ(busy.out, "");

    const auto out = prefix_.root() / "scans";
    const std::unique_ptr<ToolProcess> waiting = start(out, {"--timeout", "60000", "--mode", "gray"});
    // Once it has said the scanner's counters it has connected (code 14): the first may let go.
    for (std::string line; !line.starts_with("kdx-hal-scan: counters:");) {
        line = waiting->readLine();
        ASSERT_FALSE(line.empty()) << waiting->errors();
    }
    kdx::testing::stepHalReadClient("first");
    EXPECT_EQ(first.readLine(), "unlock 0x00000000");
    EXPECT_EQ(waiting->readLine(), "kdx-hal-scan: scanner locked");
    const std::string rest = waiting->rest();
    EXPECT_EQ(waiting->wait(), kHalScanFinished) << rest << waiting->errors();
    EXPECT_TRUE(rest.ends_with("kdx-hal-scan: 1 sheet(s), images and documents in " + out.string() + "\n"))
        << rest;
    EXPECT_EQ(first.wait(), 0);
}

// The time-outs below are what is tested; the bound on each client's run leaves room for a loaded machine.
constexpr int kShortTimeout = 3000;
constexpr auto kRunBound = std::chrono::milliseconds(kShortTimeout) + std::chrono::seconds(6);

// While one client holds the lock, four and then eight clients started at once, each with a 3 s time-out,
// all answer "scanner in use" within about that time: the time given counts from each one's first call,
// though the service runs their connects and locks one after another.
TEST_F(KdxHalScanTest, ClientsStartedTogetherReportTheScannerInUseWithinTheirTimeOut) {
    ChildProcess& first = client("first", {"open", "wait", "unlock"});
    ASSERT_EQ(first.readLine(), "connected 0x00000000");
    ASSERT_EQ(first.readLine(), "open 0x00000000");
    using Clock = std::chrono::steady_clock;
    for (const int count : {4, 8}) {
        std::vector<std::unique_ptr<ToolProcess>> losers;
        const Clock::time_point started = Clock::now();
        for (int i = 0; i < count; ++i)
            losers.push_back(start(prefix_.root() / ("busy-" + std::to_string(i)),
                                   {"--timeout", std::to_string(kShortTimeout)}));
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(testing::Message() << count << " clients, client " << i);
            losers[i]->rest();
            EXPECT_EQ(losers[i]->wait(), kHalScanInUse);
            EXPECT_EQ(losers[i]->errors(), "kdx-hal-scan: scanner in use\n");
            EXPECT_LT(Clock::now() - started, kRunBound);
        }
    }
    kdx::testing::stepHalReadClient("first");
    EXPECT_EQ(first.readLine(), "unlock 0x00000000");
    EXPECT_EQ(first.wait(), 0);
    // Nothing the losers left behind holds the scanner: the next client scans.
    loadPaper(false, 1);
    const ScanRun next = scan(prefix_.root() / "next", {"--mode", "gray"});
    EXPECT_EQ(next.code, kHalScanFinished) << next.out << next.err;
}

// A service that answers nothing (stopped with SIGSTOP) holds a client no longer than its time-out.
TEST_F(KdxHalScanTest, AStoppedServiceHoldsAClientForItsTimeOutOnly) {
    const auto service = static_cast<pid_t>(status().processId);
    ASSERT_GT(service, 0);
    ASSERT_EQ(::kill(service, SIGSTOP), 0);
    const auto started = std::chrono::steady_clock::now();
    const ScanRun stalled = scan(prefix_.root() / "stalled", {"--timeout", std::to_string(kShortTimeout)});
    const auto took = std::chrono::steady_clock::now() - started;
    ::kill(service, SIGCONT);
    EXPECT_EQ(stalled.code, kHalScanInUse) << stalled.out;
    EXPECT_EQ(stalled.err, "kdx-hal-scan: scanner in use\n");
    EXPECT_GE(took, std::chrono::milliseconds(kShortTimeout));
    EXPECT_LT(took, kRunBound);
    // Running again, the service serves the next client.
    loadPaper(false, 1);
    const ScanRun next = scan(prefix_.root() / "next", {"--mode", "gray"});
    EXPECT_EQ(next.code, kHalScanFinished) << next.out << next.err;
}

// A second client started once the first's Read began: the scan session makes its connect (code 14)
// answer 170, and it reports the scanner in use.
TEST_F(KdxHalScanTest, AClientStartedAfterTheFirstsReadBeganReportsTheScannerInUse) {
    loadPaper(false, 2);
    ChildProcess& first = client("first", {"open", "read", "wait", "unlock"});
    ASSERT_EQ(first.readLine(), "connected 0x00000000");
    ASSERT_EQ(first.readLine(), "open 0x00000000");
    EXPECT_TRUE(first.readLine().starts_with("read 0x00000000 3 0 0"));

    const ScanRun busy = scan(prefix_.root() / "busy", {"--mode", "gray"});
    EXPECT_EQ(busy.code, kHalScanInUse);
    EXPECT_EQ(busy.err, "kdx-hal-scan: scanner in use\n");
    EXPECT_EQ(busy.out, "kdx-hal-scan: connected to ZRNHALKDX_0 {5A06CC06-2B73-4DD5-A026-8A4F6ED43A80}\n");
    kdx::testing::stepHalReadClient("first");
    EXPECT_EQ(first.readLine(), "unlock 0x00000000");
    EXPECT_EQ(first.wait(), 0);
}

// Whether a process other than the service reaches the service's device-present event by its name, set.
bool PresentEventReachedByName() {
    const auto name =
        devicePresentEventName(u"\\\\?\\usb#vid_e9d2&pid_04e1#sim&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}");
    const plat::UniqueHandle event(plat::OpenEventW(plat::SYNCHRONIZE, plat::FALSE, name->c_str()));
    return event && plat::WaitForSingleObject(event.get(), 0) == plat::WAIT_OBJECT_0;
}

// The running service and the scans write names into the objects folder while a test damages it, so
// each damage below takes what it finds: a file that went meanwhile is passed over, a removal that met a
// new file is made again.

// Every file of a folder overwritten with `size` bytes of `byte` (the file's own size when `size` is 0).
void OverwriteFiles(const std::filesystem::path& folder, char byte, std::size_t size) {
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code sized;
        const std::uintmax_t own = it->file_size(sized);
        if (sized) continue;
        const std::string content(size ? size : static_cast<std::size_t>(own), byte);
        std::ofstream(it->path(), std::ios::binary | std::ios::trunc).write(content.data(), content.size());
    }
}

void RemoveFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    for (int attempt = 0; attempt < 100 && std::filesystem::exists(folder, ec); ++attempt)
        std::filesystem::remove_all(folder, ec);
}

void ReplaceFolderByFile(const std::filesystem::path& folder) {
    std::error_code ec;
    for (int attempt = 0; attempt < 100 && !std::filesystem::is_regular_file(folder, ec); ++attempt) {
        RemoveFolder(folder);
        std::ofstream(folder) << "not a folder";
    }
}

// The objects folder of the running service damaged in each way a process of the prefix's account can:
// the next scan still connects, locks and reads, and the service gives its objects their names again, so
// another process reaches the device-present event the service sets. Before, every scan failed to connect
// (code 14, E_FAIL) while the service reported RUNNING.
TEST_F(KdxHalScanTest, AScanAfterTheObjectsFolderWasDamagedGoesThrough) {
    struct Case {
        const char* what;
        void (*damage)(const std::filesystem::path& objects);
    };
    const Case cases[] = {
        {"removed", RemoveFolder},
        {"its files zeroed", [](const auto& objects) { OverwriteFiles(objects, 0, 0); }},
        {"its files overwritten", [](const auto& objects) { OverwriteFiles(objects, '\x5A', 8192); }},
        {"replaced by a file", ReplaceFolderByFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("the objects folder ") + c.what);
        // Right after the damage, the scan's open finds the event the service holds.
        ASSERT_TRUE(PresentEventReachedByName());
        c.damage(prefix_.root() / "objects");
        loadPaper(false, 1);
        const ScanRun run = scan(prefix_.root() / "scans", {"--mode", "gray"});
        EXPECT_EQ(run.code, kHalScanFinished) << run.out << run.err;
        EXPECT_TRUE(kdx::testing::awaitCondition(PresentEventReachedByName));
        // With no client at all, the service's idle turn writes the names again.
        c.damage(prefix_.root() / "objects");
        EXPECT_TRUE(kdx::testing::awaitCondition(PresentEventReachedByName));
        EXPECT_EQ(status().state, plat::SERVICE_RUNNING);
    }
}

// Ctrl-C during a job: the running read finishes, the in-process module cancels at the scanner (code 11)
// and its Produce answers E_ABORT, the job is cleaned up, and the scanner is free for the next run, which
// locks and scans. The simulated scanner is held from the first sheet until the signal has been handled,
// so the job cannot end first.
TEST_F(KdxHalScanTest, CtrlCCancelsTheJobAndLeavesTheScannerUnlocked) {
    constexpr int kSheets = 3;
    loadPaper(true, kSheets);
    const auto out = prefix_.root() / "scans";
    const std::unique_ptr<ToolProcess> tool =
        start(out, {"--mode", "gray", "--duplex", "--resolution", std::to_string(kResolution)});
    int sheets = 0;
    const auto follow = [&](const std::string& until) {
        for (std::string line;;) {
            line = tool->readLine();
            if (line.starts_with("kdx-hal-scan: sheet ")) ++sheets;
            if (line.empty() || line == until) return line;
        }
    };
    ASSERT_EQ(follow("kdx-hal-scan: sheet 1 read"), "kdx-hal-scan: sheet 1 read") << tool->errors();
    ASSERT_EQ(::kill(daemon_.pid(), SIGSTOP), 0);
    tool->signal(SIGINT);
    const std::string cancelling = "kdx-hal-scan: cancelling: the job ends when the running read returns";
    const std::string said = follow(cancelling);
    ASSERT_EQ(::kill(daemon_.pid(), SIGCONT), 0);
    EXPECT_EQ(said, cancelling) << tool->errors();
    // The sheet whose read was running when the signal came is not kept.
    const std::string aborted =
        "kdx-hal-scan: the running read was cancelled at the scanner (code 11): 0x80004004 (E_ABORT)";
    EXPECT_EQ(follow(aborted), aborted);
    EXPECT_EQ(tool->readLine(), "kdx-hal-scan: cancelled after " + std::to_string(sheets) + " sheet(s)");
    EXPECT_EQ(tool->rest(), "");
    EXPECT_EQ(tool->wait(), kHalScanCancelled) << tool->errors();
    EXPECT_EQ(tool->errors(), "");
    EXPECT_LT(sheets, kSheets + 1);
    for (int page = 1; page <= kSheets; ++page)
        EXPECT_EQ(std::filesystem::exists(out / ("page-" + std::to_string(page) + "-back.pgm")),
                  page <= sheets)
            << page;

    loadPaper(false, 1);
    const ScanRun again = scan(prefix_.root() / "again", {"--mode", "gray"});
    EXPECT_EQ(again.code, kHalScanFinished) << again.out << again.err;
    EXPECT_NE(again.out.find("\nkdx-hal-scan: scanner locked\n"), std::string::npos) << again.out;
    EXPECT_TRUE(again.out.ends_with("kdx-hal-scan: 1 sheet(s), images and documents in " +
                                    (prefix_.root() / "again").string() + "\n"))
        << again.out;
}

// Settings the driver adjusts (a resolution it does not offer) answer 12: a warning with the settings it
// reads back, and the scan goes on.
TEST_F(KdxHalScanTest, AdjustedSettingsGiveAWarningWithWhatTheScannerReadsBackAndTheScanGoesOn) {
    loadPaper(false, 1);
    const ScanRun run = scan(prefix_.root() / "scans", {"--mode", "gray", "--resolution", "150"});
    EXPECT_EQ(run.code, kHalScanFinished) << run.err;
    EXPECT_TRUE(
        run.err.starts_with("kdx-hal-scan: warning: the scanner refused the settings or adjusted them "
                            "(12); it reads back <Scanner Name=\"Telqa Orvandel\">"))
        << run.err.substr(0, 200);
    EXPECT_TRUE(run.err.ends_with("</Scanner>\n")) << run.err.substr(run.err.size() - 100);
    EXPECT_TRUE(run.out.ends_with("kdx-hal-scan: 1 sheet(s), images and documents in " +
                                  (prefix_.root() / "scans").string() + "\n"))
        << run.out;
}

// Blocks too few for a sheet take it in several Reads, into the same files, with the same document of every
// driver read of the sheet beside them; blocks smaller than a line the driver refuses, and the run ends with
// the driver's failure.
TEST_F(KdxHalScanTest, TooFewBlocksTakeASheetInSeveralReadsAndTooSmallOnesFailInTheDriver) {
    loadPaper(false, 1);
    const ScanRun whole = scan(prefix_.root() / "whole", {"--mode", "gray", "--resolution", "200"});
    ASSERT_EQ(whole.code, kHalScanFinished) << whole.err;
    loadPaper(false, 1);
    const ScanRun pieces =
        scan(prefix_.root() / "pieces", {"--mode", "gray", "--resolution", "200", "--blocks", "2"});
    ASSERT_EQ(pieces.code, kHalScanFinished) << pieces.err;
    const std::string image = readFile(prefix_.root() / "whole" / "page-1-front.pgm");
    EXPECT_FALSE(image.empty());
    EXPECT_TRUE(readFile(prefix_.root() / "pieces" / "page-1-front.pgm") == image);
    const std::string document = readFile(prefix_.root() / "whole" / "page-1-front.xml");
    EXPECT_TRUE(document.ends_with("</Result></Operation>")) << document.substr(0, 100);
    EXPECT_EQ(readFile(prefix_.root() / "pieces" / "page-1-front.xml"), document);

    loadPaper(false, 1);
    const ScanRun tiny = scan(prefix_.root() / "tiny", {"--mode", "gray", "--block-size", "32"});
    EXPECT_EQ(tiny.code, kHalScanFailed);
    EXPECT_EQ(
        tiny.err,
        "kdx-hal-scan: reading sheet 1 failed: ErrorCode 32773: An LLD function has received an invalid "
        "parameter.\n");
}

// The service killed in the middle of a job: the read that finds it gone says its failure once, with the
// sheet it was reading.
TEST_F(KdxHalScanTest, AServiceKilledMidJobEndsTheReadWithItsFailureSaidOnce) {
    loadPaper(false, 20);
    const std::unique_ptr<ToolProcess> tool = start(prefix_.root() / "scans", {"--mode", "gray"});
    for (std::string line = tool->readLine(); line != "kdx-hal-scan: sheet 1 read"; line = tool->readLine())
        ASSERT_FALSE(line.empty()) << tool->errors();
    for (const pid_t pid : kdx::testing::processesOfPrefix(serviceProgram(), prefix_.root()))
        ::kill(pid, SIGKILL);
    tool->rest();
    EXPECT_EQ(tool->wait(), kHalScanFailed);
    // Which sheet was in flight depends on the moment of the kill; the rest of the clean-up fails alike.
    const std::string err = tool->errors();
    const std::string start = "kdx-hal-scan: reading sheet ";
    ASSERT_EQ(err.substr(0, start.size()), start) << err;
    const std::size_t number = err.find_first_not_of("0123456789", start.size());
    const std::string gone = " failed: 0x80010108 (RPC_E_DISCONNECTED)\n";
    EXPECT_EQ(err.substr(number),
              gone + "kdx-hal-scan: releasing the raster buffer's name (ReleaseMMFile, code 21)" + gone +
                  "kdx-hal-scan: unlocking the scanner" + gone +
                  "kdx-hal-scan: closing the connection (code 15)" + gone);
}

// Without a device key that names the service class, without either class registered or without a
// scanner, the run ends with one line that says why.
TEST_F(KdxHalScanTest, AMissingDeviceKeyRegistrationOrScannerEndsWithItsReason) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool unplugged;
        bool stopped;                   // the service stopped first: a running one serves its class whatever
                                        // the registration says
        std::vector<std::string> undo;  // kdx-reg's arguments that take the case's part away first
        std::string err;
    };
    const std::vector<Case> cases = {
        {"no device key names class 1",
         {"--instance", "1"},
         false,
         false,
         {},
         "kdx-hal-scan: no scanner's device key names ZRNHALKDX_1 {F2293095-377E-456F-B75B-1F3A9E79B212} "
         "(kdx-install installs the scanner)\n"},
        {"the scanner unplugged",
         {},
         true,
         false,
         {},
         "kdx-hal-scan: connecting to the scanner (code 14) failed: 0x80004005 (E_FAIL)\n"},
        {"the service class unregistered",
         {},
         false,
         true,
         {"delete", "HKCR\\CLSID\\{5A06CC06-2B73-4DD5-A026-8A4F6ED43A80}"},
         "kdx-hal-scan: cannot create ZRNHALKDX_0 {5A06CC06-2B73-4DD5-A026-8A4F6ED43A80} in its local "
         "server: 0x80040154 (REGDB_E_CLASSNOTREG) (not registered: kdx-install registers it)\n"},
        {"the in-process class unregistered",
         {},
         false,
         true,
         {"delete", "HKCR\\CLSID\\{8F2CE1EB-EC4E-493F-9B51-3736F743E2DD}\\InprocServer32"},
         "kdx-hal-scan: cannot create the in-process class {8F2CE1EB-EC4E-493F-9B51-3736F743E2DD} of the "
         "device key 0000 in this process: 0x80040154 (REGDB_E_CLASSNOTREG) (not registered: kdx-install "
         "registers it)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stopped && status().state != plat::SERVICE_STOPPED) {
            ASSERT_TRUE(stopService());
        }
        ASSERT_EQ(daemon_.command(c.unplugged ? "unplug" : "plug"), "ok");
        if (!c.undo.empty()) {
            ASSERT_EQ(kdx::testing::runTool(runKdxReg, c.undo).code, 0);
        }
        const ScanRun run = scan(prefix_.root() / "scans", c.args);
        EXPECT_EQ(run.code, kHalScanFailed);
        EXPECT_EQ(run.err, c.err);
    }
}

// Options it does not know, values it does not take and a choice the scanner cannot do: the usage and 2,
// before anything starts.
TEST(KdxHalScan, RefusesOptionsAndValuesItDoesNotTake) {
    const std::string usage =
        "usage: kdx-hal-scan [--prefix DIR] [--instance N] [--out DIR] [--source adf|tray|rear] "
        "[--mode color|gray|lineart] [--resolution DPI] [--duplex] [--jpeg] [--timeout MS] "
        "[--block-size BYTES] [--blocks COUNT]\n";
    const std::vector<std::vector<std::string>> refused = {
        {"--mode", "sepia"},  {"--instance", "10"}, {"--instance", "x"}, {"--timeout", "-1"},
        {"--timeout", "5s"},  {"--blocks", "0"},    {"--block-size"},    {"--frobnicate", "1"},
        {"--source", "tape"}, {"--resolution", "0"}};
    for (const auto& args : refused) {
        SCOPED_TRACE(args.front());
        const kdx::testing::ToolRun run = kdx::testing::runTool(runKdxHalScan, args);
        EXPECT_EQ(run.code, kHalScanUsage);
        EXPECT_EQ(run.err, usage);
        EXPECT_EQ(run.out, "");
    }
    const kdx::testing::ToolRun lineArtJpeg =
        kdx::testing::runTool(runKdxHalScan, {"--mode", "lineart", "--jpeg"});
    EXPECT_EQ(lineArtJpeg.code, kHalScanUsage);
    EXPECT_EQ(lineArtJpeg.err, "kdx-hal-scan: line art is not sent as JPEG\n" + usage);
}

// A registry that is no database fails the first activation with the damage and where it is, not with
// the advice for modules that are not installed.
TEST(KdxHalScan, SaysWhereTheRegistryIsDamaged) {
    kdx::testing::TempPrefix prefix;
    const std::filesystem::path file = plat::registryDatabasePath();
    std::ofstream(file, std::ios::binary) << std::string(8192, 'x');
    const kdx::testing::ToolRun run = kdx::testing::runTool(runKdxHalScan, {});
    EXPECT_EQ(run.code, kHalScanFailed);
    EXPECT_EQ(run.err,
              "kdx-hal-scan: cannot create the framework's cancel status: 0x800703F1 (the registry " +
                  file.string() + " is damaged)\n");
}

}  // namespace
