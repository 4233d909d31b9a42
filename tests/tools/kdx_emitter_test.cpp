/*
 * Tests the diagnostics log line and the emitter library that writes it. FormatLogRecord joins
 * time, application, process id, thread id, level, feature and text with tabs into one
 * newline-ended line, and ParseLogRecords reads such lines back, dropping anything that is not a
 * whole record. The Emitter fixture loads the emitter library into the test process inside a
 * temporary prefix and resolves Emit and Flush. Each of its tests emits, flushes, then reads the
 * log under drive C of the prefix.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <string>
#include "platform/files/virtual_path.h"
#include "tests/testing/read_file.h"
#include "tests/testing/temp_prefix.h"
#include "tools/kdx-emitter/log_record.h"

namespace {

using kdx::diag::FormatLogRecord;
using kdx::diag::LogRecord;
using kdx::diag::ParseLogRecords;
using kdx::testing::readFile;

TEST(LogRecord, KeepsTheTextWholeAndTheFieldsOnOneLine) {
    struct Case {
        const char16_t* feature;
        const char16_t* text;
        std::string line;
        bool roundTrip;
    };
    // A newline in the text is kept by starting the next line with a tab, so a text ending in a
    // newline gives a closing tab line. A feature's tabs and newlines become spaces, so that case
    // cannot round-trip. Non-ASCII is written as UTF-8.
    const Case cases[] = {
        {u"KDX.ModuleProbe", u"Open Entered.", "T\tBrantomel\t12\t34\t4\tKDX.ModuleProbe\tOpen Entered.\n",
         true},
        {u"KDX.X.Data", u"*pstrOut = \r\n<a>\r\n\tb</a>\n",
         "T\tBrantomel\t12\t34\t4\tKDX.X.Data\t*pstrOut = \r\n\t<a>\r\n\t\tb</a>\n\t\n", true},
        {u"tab\there\nand", u"", "T\tBrantomel\t12\t34\t4\ttab here and\t\n", false},
        {u"KDX.\u00c4", u"\u00fcber \u6587",
         "T\tBrantomel\t12\t34\t4\tKDX.\xc3\x84\t\xc3\xbc"
         "ber \xe6\x96\x87\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Arguments go in as application, level, process id, thread id, time, feature, text. The
        // line and LogRecord put the time first and the level fifth.
        const std::string line = FormatLogRecord(u"Brantomel", 4, 12, 34, u"T", c.feature, c.text);
        EXPECT_EQ(line, c.line);
        const std::vector<LogRecord> parsed = ParseLogRecords(line);
        ASSERT_EQ(parsed.size(), 1u);
        if (c.roundTrip) {
            EXPECT_EQ(parsed[0], (LogRecord{u"T", u"Brantomel", 12, 34, 4, c.feature, c.text}));
        }
    }
}

TEST(LogRecord, ParsingSkipsWhatIsNoRecordAndAnUnfinishedLine) {
    // Before the one good line come a line without fields, a continuation with no record before
    // it, and a record whose level is not a number. After it comes a record with no closing
    // newline.
    const std::string contents = "garbage line\n\tcontinuation of nothing\nT\tA\t1\t2\tx\tF\tbad level\n" +
                                 FormatLogRecord(u"A", 1, 1, 2, u"T", u"F", u"kept") +
                                 "T\tA\t1\t2\t1\tF\tunfin";
    const std::vector<LogRecord> parsed = ParseLogRecords(contents);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].text, u"kept");
}

// The library as a process loads it.
class Emitter : public testing::Test {
  protected:
    void SetUp() override {
        library_ = ::dlopen(KDX_EMITTER, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << ::dlerror();
        emit = reinterpret_cast<EmitProc>(::dlsym(library_, "Emit"));
        flush = reinterpret_cast<void (*)()>(::dlsym(library_, "Flush"));
        ASSERT_NE(emit, nullptr);
        ASSERT_NE(flush, nullptr);
    }
    void TearDown() override {
        if (library_) ::dlclose(library_);
    }
    using EmitProc = void (*)(const char16_t*, plat::DWORD, plat::DWORD, plat::DWORD, const char16_t*,
                              const char16_t*, const char16_t*);

    kdx::testing::TempPrefix prefix_;
    void* library_ = nullptr;
    EmitProc emit = nullptr;
    void (*flush)() = nullptr;
};

TEST_F(Emitter, AppendsEachLineToTheLogOfThePrefixCreatingItsFolder) {
    emit(u"Brantomel", 1, 10, 11, u"2026-03-01 15:05:09:042", u"KDX.ModuleProbe", u"first");
    emit(u"Brantomel", 4, 10, 12, u"2026-03-01 15:05:09:043", u"KDXHAL.ModuleProbe", u"second");
    flush();
    EXPECT_EQ(readFile(prefix_.driveC() / "ProgramData/Brantomel/Diagnostics/Diagnostics.log"),
              "2026-03-01 15:05:09:042\tBrantomel\t10\t11\t1\tKDX.ModuleProbe\tfirst\n"
              "2026-03-01 15:05:09:043\tBrantomel\t10\t12\t4\tKDXHAL.ModuleProbe\tsecond\n");
}

TEST_F(Emitter, NeverWritesThroughALinkPlantedAtTheLog) {
    const std::filesystem::path folder = prefix_.driveC() / "ProgramData/Brantomel/Diagnostics";
    std::filesystem::create_directories(folder);
    const std::filesystem::path victim = prefix_.root() / "victim";
    std::ofstream(victim) << "untouched\n";
    // The log path is planted as a link to a file outside the log folder, and that file must keep
    // its content after an emit and a flush.
    std::filesystem::create_symlink(victim, folder / "Diagnostics.log");
    emit(u"Brantomel", 1, 10, 11, u"T", u"KDX.F", u"line");
    flush();
    EXPECT_EQ(readFile(victim), "untouched\n");
}

}  // namespace
