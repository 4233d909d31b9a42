/*
 * Tests for the event log. ReportEventW turns each entry into one text line, "<local time>
 * <source> <type> <strings joined by spaces>". That line goes to Windows/Logs/Application.log
 * under the prefix's drive C, to standard error and to a hook. The fixture pins both the clock and
 * the time zone, so the stamps are fixed. The tests check the line format, the platform's error
 * numbers for refused calls, that no link on the way to the file is followed, and that whole lines
 * from three concurrent processes never interleave.
 */
#include "platform/service/event_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/base/win32_error.h"
#include "tests/testing/child_process.h"
#include "tests/testing/error_names.h"
#include "tests/testing/read_file.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::IsError;
using kdx::testing::readFile;
using kdx::testing::TempPrefix;

// 2026-03-01 22:59:58.007 UTC, 2026-03-02 00:59:58.007 in the tests' zone, two hours east of UTC: the time
// stamps show local time.
constexpr std::chrono::milliseconds kFixedTime{1772405998007};

class EventLog : public testing::Test {
  protected:
    // The constructor keeps any previous TZ so the destructor can put it back. "XST-2" is a POSIX
    // zone two hours east of UTC, and tzset makes local-time conversion see it. The clock hook
    // then returns kFixedTime on every call.
    EventLog() {
        if (const char* zone = std::getenv("TZ")) previousZone_ = zone;
        ::setenv("TZ", "XST-2", 1);
        ::tzset();
        plat::setEventLogClockForTesting([] { return std::chrono::system_clock::time_point(kFixedTime); });
    }
    ~EventLog() override {
        // The destructor undoes the constructor's steps in reverse order: first the clock hook,
        // then TZ, which is restored or removed. tzset runs again so later tests convert with the
        // restored zone.
        plat::setEventLogClockForTesting({});
        if (previousZone_)
            ::setenv("TZ", previousZone_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    std::filesystem::path logFile() const {
        return prefix_.driveC() / "Windows" / "Logs" / "Application.log";
    }

    // Each test gets its own prefix, and logFile() points into that prefix's drive C.
    TempPrefix prefix_;
    std::optional<std::string> previousZone_;
};

// The owner of a source handle, for the tests.
struct Source {
    // A failed registration leaves the handle null, so the destructor deregisters only a handle it
    // actually got.
    explicit Source(const char16_t* name) : handle(plat::RegisterEventSourceW(nullptr, name)) {}
    ~Source() {
        if (handle) plat::DeregisterEventSource(handle);
    }
    plat::HANDLE handle;
};

TEST_F(EventLog, EachEntryIsOneLineInTheFileOnStandardErrorAndToTheHook) {
    struct Case {
        plat::WORD type;
        std::vector<const char16_t*> strings;
        std::u16string line;
    };
    // The stamp is the fixed local time followed by the source name and a space. The type word
    // comes next.
    const std::u16string stamp = u"2026-03-02 00:59:58.007 KDXHJ_0003_2 ";
    // The type word is the name of the type, and EVENTLOG_SUCCESS reads as Information. The
    // strings follow, joined by single spaces, so an empty list or an empty last string leaves a
    // trailing space. Each CR LF, lone LF and lone CR becomes the two characters \n. For example,
    // "a\r\nb\nc\rd\n" becomes a\nb\nc\nd\n and stays on one line.
    const Case cases[] = {
        {plat::EVENTLOG_INFORMATION_TYPE,
         {u"Service started/resumed"},
         stamp + u"Information Service started/resumed"},
        {plat::EVENTLOG_WARNING_TYPE,
         {u"ConsoleHandlerRoutine", u"dwCtrlType:00000005"},
         stamp + u"Warning ConsoleHandlerRoutine dwCtrlType:00000005"},
        {plat::EVENTLOG_ERROR_TYPE, {u"a\r\nb\nc\rd\n"}, stamp + u"Error a\\nb\\nc\\nd\\n"},
        {plat::EVENTLOG_SUCCESS, {}, stamp + u"Information "},
        {plat::EVENTLOG_INFORMATION_TYPE, {u"Ger\u00e4t", u""}, stamp + u"Information Ger\u00e4t "},
    };
    Source source(u"KDXHJ_0003_2");
    ASSERT_NE(source.handle, nullptr);
    std::vector<std::u16string> hooked;
    // The hook is swapped for one that collects lines. The hook it returns is put back at the end,
    // so the test's lambda and its reference to hooked do not outlive the test.
    auto previous = plat::setEventLogHook([&](std::u16string_view line) { hooked.emplace_back(line); });
    std::string expectedFile;
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.line));
        // Standard error is captured around each report on its own, so every entry's output is
        // compared alone.
        testing::internal::CaptureStderr();
        // The event ID is 0x1000 and the category is 0. The expected line contains neither.
        const plat::BOOL reported = plat::ReportEventW(
            source.handle, c.type, 0, 0x1000, nullptr, static_cast<plat::WORD>(c.strings.size()), 0,
            const_cast<const char16_t**>(c.strings.data()), nullptr);
        const std::string written = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(reported);
        // The expected stderr text is the line in UTF-8 plus a newline, and the file must hold the
        // same bytes in the same order.
        EXPECT_EQ(written, plat::toUtf8(c.line) + "\n");
        expectedFile += plat::toUtf8(c.line) + "\n";
    }
    plat::setEventLogHook(std::move(previous));
    std::vector<std::u16string> lines;
    for (const Case& c : cases)
        lines.push_back(c.line);
    EXPECT_EQ(hooked, lines);
    // The file is read only after all entries, so it must hold every case's line in order.
    EXPECT_EQ(readFile(logFile()), expectedFile);
}

TEST_F(EventLog, BadArgumentsAndHandlesAreRefusedWithThePlatformsNumbers) {
    // Clearing the last error first means a call that fails without setting it would not match by
    // accident.
    plat::SetLastError(0);
    EXPECT_EQ(plat::RegisterEventSourceW(nullptr, nullptr), nullptr);
    EXPECT_THAT(plat::GetLastError(), IsError(plat::ERROR_INVALID_PARAMETER));
    EXPECT_EQ(plat::RegisterEventSourceW(nullptr, u""), nullptr);
    EXPECT_THAT(plat::GetLastError(), IsError(plat::ERROR_INVALID_PARAMETER));
    // A non-empty server name is refused as a remote machine; the empty name at the next call
    // means the local one.
    EXPECT_EQ(plat::RegisterEventSourceW(u"\\\\OTHER", u"KDX"), nullptr);
    EXPECT_THAT(plat::GetLastError(), IsError(plat::RPC_S_SERVER_UNAVAILABLE));

    plat::HANDLE local = plat::RegisterEventSourceW(u"", u"KDX");
    ASSERT_NE(local, nullptr);
    const char16_t* text[] = {u"text"};
    const char16_t* missing[] = {nullptr};
    struct Case {
        plat::WORD type;
        plat::WORD count;
        const char16_t** strings;
    };
    // The refused cases are three type values not used in the first test, a null strings array
    // with a count of one, and an array whose one string is null. Each is refused with
    // ERROR_INVALID_PARAMETER.
    for (const Case& c :
         {Case{0x0008, 1, text}, Case{0x0010, 1, text}, Case{0x0003, 1, text},
          Case{plat::EVENTLOG_ERROR_TYPE, 1, nullptr}, Case{plat::EVENTLOG_ERROR_TYPE, 1, missing}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        EXPECT_FALSE(plat::ReportEventW(local, c.type, 0, 0, nullptr, c.count, 0, c.strings, nullptr));
        EXPECT_THAT(plat::GetLastError(), IsError(plat::ERROR_INVALID_PARAMETER));
    }
    EXPECT_TRUE(plat::DeregisterEventSource(local));
    // After deregistration the handle is no longer valid, both for reporting and for a second
    // deregistration.
    EXPECT_FALSE(plat::ReportEventW(local, plat::EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, text, nullptr));
    EXPECT_THAT(plat::GetLastError(), IsError(plat::ERROR_INVALID_HANDLE));
    EXPECT_FALSE(plat::DeregisterEventSource(local));
    EXPECT_THAT(plat::GetLastError(), IsError(plat::ERROR_INVALID_HANDLE));
    // The file is empty, so none of the refused calls wrote to it.
    EXPECT_EQ(readFile(logFile()), "");  // nothing refused reached the file
}

TEST_F(EventLog, ALinkOnTheWayToTheFileIsNotFollowed) {
    struct Case {
        const char* link;  // below drive C
        plat::DWORD error;
    };
    // A link in place of the Logs directory gives ERROR_PATH_NOT_FOUND, and a link in place of the
    // log file gives ERROR_CANTOPEN.
    constexpr Case kCases[] = {{"Windows/Logs", plat::ERROR_PATH_NOT_FOUND},
                               {"Windows/Logs/Application.log", plat::ERROR_CANTOPEN}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.link);
        // Each case gets a new prefix, so it never starts with the previous case's link.
        TempPrefix prefix;
        const std::filesystem::path elsewhere = prefix.root() / "elsewhere";
        std::filesystem::create_directories(elsewhere);
        std::filesystem::create_directories(prefix.driveC() / "Windows" / "Logs");
        const std::filesystem::path link = prefix.driveC() / c.link;
        // This removes the directory just created when the link replaces Logs; when the link
        // replaces the file there is nothing to remove.
        std::filesystem::remove(link);
        // A link ending in ".log" points at a file in elsewhere; any other link points at the
        // elsewhere directory itself.
        const bool toFile = std::string_view(c.link).ends_with(".log");
        std::filesystem::create_symlink(toFile ? elsewhere / "Application.log" : elsewhere, link);
        Source source(u"KDX");
        const char16_t* text[] = {u"text"};
        testing::internal::CaptureStderr();
        EXPECT_FALSE(
            plat::ReportEventW(source.handle, plat::EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, text, nullptr));
        const plat::DWORD error = plat::GetLastError();
        // Standard error still gets the line even when the file cannot be written.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "2026-03-02 00:59:58.007 KDX Error text\n");
        EXPECT_THAT(error, IsError(c.error));
        // Nothing was created in the link's target, so the write did not go through the link.
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    }
}

// A writer process: its number and how many entries to write.
int writeEntries(const std::vector<std::string>& args) {
    // Exit code 100 means the child got the wrong number of arguments. Exit code 0 means every
    // entry was reported; any other code is the last error of the first report that failed.
    if (args.size() != 2) return 100;
    Source source(plat::toUtf16("writer" + args[0]).c_str());
    // Writer n repeats one letter, 'a' + n, 300 times, so a line mixed from two writers shows up
    // as the wrong letter or the wrong length.
    const std::u16string text(300, static_cast<char16_t>(u'a' + std::stoi(args[0])));
    const char16_t* strings[] = {text.c_str()};
    for (int i = std::stoi(args[1]); i > 0; --i)
        if (!plat::ReportEventW(source.handle, plat::EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 1, 0, strings,
                                nullptr))
            return static_cast<int>(plat::GetLastError());
    return 0;
}

// Registering at static initialisation lets a child process started under the name
// "event-log-writer" run writeEntries.
const bool kRegistered = kdx::testing::registerChild("event-log-writer", &writeEntries);

TEST_F(EventLog, EntriesOfSeveralProcessesNeverMix) {
    constexpr int kEntries = 300;
    std::vector<std::unique_ptr<kdx::testing::ChildProcess>> writers;
    for (int n = 0; n < 3; ++n)
        writers.push_back(std::make_unique<kdx::testing::ChildProcess>(
            "event-log-writer", std::vector<std::string>{std::to_string(n), std::to_string(kEntries)}));
    for (auto& writer : writers)
        EXPECT_EQ(writer->wait(), 0);

    int counts[3] = {};
    const std::string file = readFile(logFile());
    // Every line must end in a newline, so a torn or unfinished last line fails the assertion.
    for (std::size_t start = 0, end; start < file.size(); start = end + 1) {
        end = file.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = file.substr(start, end - start);
        // "YYYY-MM-DD hh:mm:ss.mmm writer<n> Information <300 letters>": the writers read the real clock
        const int n = line.size() > 30 ? line[30] - '0' : -1;
        ASSERT_TRUE(n >= 0 && n < 3) << line;
        // Comparison starts after the stamp because the children use the real clock.
        EXPECT_EQ(line.substr(23), " writer" + std::to_string(n) + " Information " +
                                       std::string(300, static_cast<char>('a' + n)));
        ++counts[n];
    }
    // Exactly 300 lines per writer means no entry was lost or split into two lines.
    EXPECT_EQ(counts[0], kEntries);
    EXPECT_EQ(counts[1], kEntries);
    EXPECT_EQ(counts[2], kEntries);
}

}  // namespace
