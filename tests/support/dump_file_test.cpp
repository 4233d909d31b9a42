/*
 * Checks how a bound TraceProbe writes large text into dump files in a ProgramData diagnostics
 * folder and announces each file with a log line. Each test runs on a fresh temporary drive C set
 * up by the fixture, with a capturing logger at level 4 for the probe's feature. A dump file name
 * holds a time part shared by the object, a four-digit per-object counter, the feature, the
 * caller's name and an extension chosen by the dump call. The tests cover naming and contents,
 * empty content, a missing folder, a planted link and an unbound object.
 */
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include "platform/base/utf.h"
#include "tests/support/trace_probe.h"
#include "tests/testing/capture_logger.h"
#include "tests/testing/read_file.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::CapturingLogger;
using kdx::testing::readFile;
using kdx::testing::TempPrefix;

// The folder as the probe reports it in its log lines, in Windows form and ending in a backslash;
// the real files land under the fixture's temporary drive.
constexpr char16_t kFolder[] = u"C:\\ProgramData\\Brantomel\\Diagnostics\\LOGDATA\\";

// Names are sorted so the result does not depend on directory iteration order; the first test
// still matches both names against the pattern without assuming which comes first.
std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class DumpFiles : public testing::Test {
  protected:
    void SetUp() override {
        logger_.setLevel(u"TraceProbe", 4);
        std::filesystem::create_directories(folder_);
    }
    TempPrefix prefix_;
    // Declared after prefix_ because it is built from it, and members are initialised in
    // declaration order.
    std::filesystem::path folder_ = prefix_.driveC() / "ProgramData/Brantomel/Diagnostics/LOGDATA";
    CapturingLogger logger_;
};

TEST_F(DumpFiles, NamesCarryTheBindTimeACounterTheFeatureAndTheCallersName) {
    TraceProbe probe;
    probe.GetLogObject();
    probe._LogDataFileXML(u"Settings", u"<a>\r\n</a>", LOG_INFORMATION);
    probe._LogDataFile(u"Reply", u"\u00e9t\u00e9", LOG_WARNING);

    const auto names = filesIn(folder_);
    ASSERT_EQ(names.size(), 2u);
    const std::regex pattern(
        R"((\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d)-(\d{4})-TraceProbe-(Settings\.xml|Reply\.txt))");
    std::smatch first, second;
    ASSERT_TRUE(std::regex_match(names[0], first, pattern)) << names[0];
    ASSERT_TRUE(std::regex_match(names[1], second, pattern)) << names[1];
    EXPECT_EQ(first[1], second[1]);  // one time part for every dump of the object
    const std::string xml = first[3] == "Settings.xml" ? names[0] : names[1];
    const std::string txt = first[3] == "Settings.xml" ? names[1] : names[0];
    // The time part is 19 characters and a dash follows it, so characters 20 to 23 hold the
    // counter: the object's first dump gets 0000 and its next gets 0001.
    EXPECT_EQ(xml.substr(20, 4), "0000");
    EXPECT_EQ(txt.substr(20, 4), "0001");
    EXPECT_EQ(readFile(folder_ / xml), "<a>\r\n</a>");        // the text's own line ends
    EXPECT_EQ(readFile(folder_ / txt), "\xC3\xA9t\xC3\xA9");  // UTF-8

    const auto lines = logger_.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, u"LARGE FILE " + std::u16string(kFolder) + u"\\" + plat::toUtf16(xml));
    // LOG_INFORMATION comes out as level 4 and LOG_WARNING as level 2, as checked for the second
    // line.
    EXPECT_EQ(lines[0].level, 4u);
    EXPECT_EQ(lines[0].feature, u"TraceProbe.Data");
    EXPECT_EQ(lines[1].text, u"LARGE FILE " + std::u16string(kFolder) + u"\\" + plat::toUtf16(txt));
    EXPECT_EQ(lines[1].level, 2u);
}

TEST_F(DumpFiles, EmptyContentLogsNullStringThenAnEmptyPath) {
    TraceProbe probe;
    probe.GetLogObject();
    probe._LogDataFile(u"Empty", u"", LOG_ERROR);
    const auto lines = logger_.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, u"<NULLSTRING>");
    EXPECT_EQ(lines[0].feature, u"TraceProbe");
    // The second line still goes out, with nothing after the prefix because no file was written;
    // its level 1 matches LOG_ERROR.
    EXPECT_EQ(lines[1].text, u"LARGE FILE ");
    EXPECT_EQ(lines[1].level, 1u);
    EXPECT_TRUE(filesIn(folder_).empty());
}

TEST_F(DumpFiles, AMissingFolderSkipsTheFileButStillLogsAndCounts) {
    std::filesystem::remove_all(folder_);
    TraceProbe probe;
    probe.GetLogObject();
    // This call writes no file because the folder is gone, yet it still uses counter 0000, so the
    // kept file below is numbered 0001.
    probe._LogDataFile(u"Lost", u"x", static_cast<LogEntryClass>(3));  // no such class: no line either
    std::filesystem::create_directories(folder_);
    probe._LogDataFile(u"Kept", u"y", LOG_INFORMATION);
    const auto names = filesIn(folder_);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].substr(20), "0001-TraceProbe-Kept.txt");
    EXPECT_EQ(logger_.lines().size(), 1u);
}

TEST_F(DumpFiles, APlantedLinkIsNotFollowed) {
    TraceProbe probe;
    probe.GetLogObject();
    probe._LogDataFile(u"Probe", u"first", LOG_INFORMATION);
    const std::string name = filesIn(folder_).at(0);
    // Predicts the name the second dump will use: the same time part and the next counter.
    const std::string next = name.substr(0, 20) + "0001-TraceProbe-Probe.txt";
    const auto outside = prefix_.root() / "outside";
    std::ofstream(outside) << "untouched";
    std::filesystem::create_symlink(outside, folder_ / next);
    probe._LogDataFile(u"Probe", u"second", LOG_INFORMATION);
    EXPECT_EQ(readFile(outside), "untouched");
}

TEST_F(DumpFiles, NothingIsWrittenBeforeBinding) {
    TraceProbe probe;  // never asked for its logger: no dump prefix yet
    probe._LogDataFile(u"Early", u"x", LOG_INFORMATION);
    EXPECT_TRUE(filesIn(folder_).empty());
    EXPECT_TRUE(logger_.lines().empty());
}

}  // namespace
