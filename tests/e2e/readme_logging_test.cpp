// The README's logging example, step by step, against the installed service: its kdx-diag commands run as
// written, and its demo run is a scan through the service as the demo makes it. Lines of the driver's and
// of the service's scanner reach the log, under the module names kdx-diag features lists.
#include <gtest/gtest.h>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "platform/base/utf.h"
#include "platform/files/virtual_path.h"
#include "tests/testing/child_process.h"
#include "tests/testing/installed_service_clients.h"
#include "tests/testing/read_file.h"
#include "tests/testing/tool_run.h"
#include "tools/kdx-diag/diag_command.h"
#include "tools/kdx-emitter/log_record.h"

namespace {

using kdx::testing::ChildProcess;

// The lines of the README's Logging section's example block.
std::vector<std::string> exampleSteps() {
    const std::string readme = kdx::testing::readFile(KDX_README);
    const std::size_t section = readme.find("\n## Logging\n");
    const std::size_t open = readme.find("```sh\n", section);
    const std::size_t close = readme.find("```\n", open + 6);
    if (section == std::string::npos || open == std::string::npos || close == std::string::npos ||
        open > readme.find("\n## ", section + 1))
        return {};
    std::vector<std::string> steps;
    std::istringstream in(readme.substr(open + 6, close - open - 6));
    for (std::string line; std::getline(in, line);)
        steps.push_back(line);
    return steps;
}

// A command line split as the shell splits it: at spaces, double quotes kept together.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> all;
    std::string word;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) all.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) all.push_back(word);
    return all;
}

class ReadmeLoggingTest : public kdx::testing::InstalledServiceClientsFixture {
  protected:
    // The demo's job: the service started by its manager, one duplex sheet scanned by a client of the
    // service, and the manager and its service stopped, which writes out the service's lines.
    void demo() {
        ASSERT_NO_FATAL_FAILURE(startManager());
        loadPaper(true, 1);
        ChildProcess& reader = client("reader", {.mode = "color", .resolution = 300, .duplex = true},
                                      {"open", "read", "unlock"});
        ASSERT_EQ(reader.readLine(), "connected 0x00000000");
        ASSERT_EQ(reader.readLine(), "open 0x00000000");
        EXPECT_TRUE(reader.readLine().starts_with("read 0x00000000 "));
        EXPECT_EQ(reader.readLine(), "unlock 0x00000000");
        EXPECT_EQ(reader.wait(), 0);
        ASSERT_TRUE(stopService());
    }
};

TEST_F(ReadmeLoggingTest, TheExampleLogsLinesOfTheDriverAndOfTheService) {
    const std::vector<std::string> steps = exampleSteps();
    ASSERT_FALSE(steps.empty()) << "no example in the README's Logging section";
    std::string features;
    for (const std::string& step : steps) {
        SCOPED_TRACE(step);
        std::vector<std::string> args = words(step);
        if (step.starts_with("export KDX_PREFIX=")) continue;  // the test's own prefix stands for it
        if (step == "scripts/demo") {
            ASSERT_NO_FATAL_FAILURE(demo());
            continue;
        }
        ASSERT_EQ(args.at(0), "build/out/kdx-diag");
        args.erase(args.begin());
        // The emitter comes from the build's output folder, where the README's kdx-diag finds it beside
        // itself.
        if (args == std::vector<std::string>{"emitter", "--install"})
            args.insert(args.end(), {"--from", std::filesystem::path(KDX_EMITTER).parent_path().string()});
        const kdx::testing::ToolRun run = kdx::testing::runTool(runKdxDiag, args);
        ASSERT_EQ(run.code, 0) << run.err;
        if (args[0] == "features") features = run.out;
    }

    // Both features were registered by their modules and have the example's bits.
    EXPECT_NE(features.find("Brantomel\\KDX\n"), std::string::npos) << features;
    EXPECT_NE(features.find("Brantomel\\KDXHAL\n"), std::string::npos) << features;
    EXPECT_NE(features.find("  ZRN KDX LLD: 7\n"), std::string::npos) << features;
    EXPECT_NE(features.find("  CZRNHALScannerBase Interface: 7\n"), std::string::npos) << features;
    EXPECT_EQ(features.find("(not registered)"), std::string::npos) << features;

    std::map<std::u16string, std::set<std::u16string>> logged;
    for (const kdx::diag::LogRecord& r :
         kdx::diag::ParseLogRecords(kdx::testing::readFile(*plat::nativePath(kdx::diag::kLogFile))))
        logged[r.feature].insert(r.text);
    const std::u16string device =
        u"\\\\?\\usb#vid_e9d2&pid_04e1#sim&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
    EXPECT_TRUE(logged[u"KDXHAL.CZRNHALScannerBase Interface"].contains(
        u"Attempting to connect to scanner: " + device));
    // The driver's scanner traces every command the service sends it.
    EXPECT_TRUE(logged[u"KDX.ZRN KDX LLD"].contains(u"DoControlCode Entered."));
    EXPECT_TRUE(logged[u"KDX.ZRN KDX LLD"].contains(u"DoControlCode Exited."));
}

}  // namespace
