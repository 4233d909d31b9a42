/*
 * Tests the Windows-style process calls. CommandLineToArgvW must split a line by the platform's
 * quoting rules. CreateProcessW must start a line in a C: folder that maps under the test's
 * temporary prefix, report the exit code, reap the child and refuse bad programs or folders with
 * set error codes. A program started by a helper child must outlive that helper, and
 * Process::start must run an owned child in the folder it is given or not start it at all.
 */
#include "platform/kernel/process_start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/process.h"
#include "platform/kernel/process_info.h"
#include "platform/kernel/wait.h"
#include "tests/testing/child_process.h"
#include "tests/testing/read_file.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::ChildProcess;
using plat::BOOL;
using plat::DWORD;
using plat::FALSE;

// argvOf copies the table that CommandLineToArgvW returns, checks that the table ends with a null
// entry at index count, and frees it with LocalFree, which returns null on success. It returns an
// empty vector if the split fails.
std::vector<std::u16string> argvOf(const char16_t* line) {
    int count = -1;
    char16_t** table = plat::CommandLineToArgvW(line, &count);
    std::vector<std::u16string> out;
    if (!table) return out;
    for (int i = 0; i < count; ++i)
        out.emplace_back(table[i]);
    EXPECT_EQ(table[count], nullptr);
    EXPECT_EQ(plat::LocalFree(table), nullptr);
    return out;
}

TEST(CommandLineToArgvW, SplitsAsThePlatformQuotes) {
    struct Case {
        const char16_t* line;
        std::vector<std::u16string> expected;
    };
    // Within quotes, a doubled quote gives one literal quote. Quotes inside an argument join the
    // text around them, so a"b c"d becomes ab cd. Trailing spaces and tabs add no empty argument,
    // but an explicit "" does.
    const Case kCases[] = {
        {u"prog a b", {u"prog", u"a", u"b"}},
        {u"\"C:\\Program Files\\srv.exe\" -Embedding", {u"C:\\Program Files\\srv.exe", u"-Embedding"}},
        {u"\"C:\\dir\\\"x y", {u"C:\\dir\\", u"x", u"y"}},  // no escapes in the program name
        {u"p \"a b\" c", {u"p", u"a b", u"c"}},
        {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},          // 2n+1 backslashes: n and a literal quote
        {u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},        // 2n backslashes: n, and the quote opens
        {u"p a\\b c\\\\", {u"p", u"a\\b", u"c\\\\"}},  // backslashes before anything else stay
        {u"p \"a\"\"b\"", {u"p", u"a\"b"}},
        {u"p \"\" x", {u"p", u"", u"x"}},
        {u"p \t x \t", {u"p", u"x"}},
        {u"p a\"b c\"d", {u"p", u"ab cd"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(plat::toUtf8(c.line));
        EXPECT_EQ(argvOf(c.line), c.expected);
    }
}

TEST(CommandLineToArgvW, EmptyLineGivesTheRunningProgram) {
    // An empty line yields a single entry: the full path of the running program.
    EXPECT_EQ(argvOf(u""), std::vector<std::u16string>{plat::toUtf16(plat::executablePath().string())});
    // The last error is cleared first, so the check below sees the value that this call set.
    plat::SetLastError(0);
    EXPECT_EQ(plat::CommandLineToArgvW(u"x", nullptr), nullptr);
    EXPECT_EQ(plat::GetLastError(), 87u);
}

// The fixture's TempPrefix supplies the directory that C: paths map to, reached here as
// prefix_.driveC().
class CreateProcessTest : public ::testing::Test {
  protected:
    // Starts `line` in `folder`; the process information, or FALSE with the error.
    BOOL start(std::u16string line, const char16_t* folder, plat::PROCESS_INFORMATION& info) {
        plat::STARTUPINFOW startup{sizeof(startup)};
        // The line is taken by value, so .data() gives the writable buffer that CreateProcessW
        // needs without touching the caller's string.
        return plat::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder,
                                    &startup, &info);
    }
    kdx::testing::TempPrefix prefix_;
};

TEST_F(CreateProcessTest, RunsInItsFolderAndGivesItsExitCodeAndLeavesNoZombie) {
    std::filesystem::create_directories(prefix_.driveC() / "work");
    plat::PROCESS_INFORMATION info{};
    // The shell writes its working directory into the relative file "where". Where that file
    // lands, and what it holds, prove which folder the program ran in. The exit code 7 is checked
    // further down.
    ASSERT_TRUE(start(u"/bin/sh -c \"pwd > where; exit 7\"", u"C:\\work", info));
    // No thread handle is returned; only the process handle is filled in.
    EXPECT_EQ(info.hThread, nullptr);
    EXPECT_EQ(plat::WaitForSingleObject(info.hProcess, plat::INFINITE), plat::WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(plat::GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(kdx::testing::readFile(prefix_.driveC() / "work" / "where"),
              (prefix_.driveC() / "work").string() + "\n");
    ASSERT_TRUE(plat::CloseHandle(info.hProcess));
    std::uint64_t startTime = 0;
    // Once the child has been waited for and its handle closed, its pid no longer exists. ESRCH
    // shows it was reaped rather than left as a zombie.
    EXPECT_EQ(plat::processStartTime(info.dwProcessId, startTime), ESRCH);  // reaped, not a zombie
}

TEST_F(CreateProcessTest, RefusesMissingProgramsNonExecutablesAndMissingFolders) {
    const std::filesystem::path plain = prefix_.driveC() / "plain";
    // A plain file without execute permission, used both as a program that cannot run and as a
    // folder that is not a directory.
    std::ofstream(plain) << "text";
    struct Case {
        std::u16string line;
        const char16_t* folder;
        DWORD error;
    };
    // The cases fall into three groups: a missing program, whether given as a Unix or a C: path; a
    // plain file or a directory given as the program; a missing folder or a file given as the
    // folder. The cases in each group share one error code.
    const Case kCases[] = {
        {u"/no/such/program", nullptr, 2},
        {u"C:\\no\\such.exe -x", nullptr, 2},
        {plat::toUtf16(plain.string()), nullptr, 5},
        {u"C:\\", nullptr, 5},
        {u"/bin/true", u"C:\\no\\such\\folder", 267},
        {u"/bin/true", u"C:\\plain", 267},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(plat::toUtf8(c.line));
        plat::PROCESS_INFORMATION info{};
        plat::SetLastError(0);
        EXPECT_FALSE(start(c.line, c.folder, info));
        EXPECT_EQ(plat::GetLastError(), c.error);
        // When the start fails, no process handle is written.
        EXPECT_EQ(info.hProcess, nullptr);
    }
}

// Starts a program that waits for a line on a fifo, tells its pid and ends without closing its handle.
int starterRole(const std::vector<std::string>& args) {
    plat::PROCESS_INFORMATION info{};
    plat::STARTUPINFOW startup{sizeof(startup)};
    // The shell blocks while it opens the fifo for reading, then writes the line it reads into
    // "done" in its own working folder.
    std::u16string line = u"/bin/sh -c \"read x < " + plat::toUtf16(args[0]) + u"; echo $x > done\"";
    if (!plat::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              plat::toUtf16(args[1]).c_str(), &startup, &info))
        return 1;
    // The pid goes to the parent as one line, which the test reads with readLine.
    kdx::testing::tellParent(std::to_string(info.dwProcessId));
    return 0;
}
// Registers the role at static initialisation, so ChildProcess can run it by this name. kStarter
// only holds the result.
const bool kStarter = kdx::testing::registerChild("process-start-starter", &starterRole);

TEST_F(CreateProcessTest, StartedProgramOutlivesItsStarter) {
    const std::filesystem::path fifo = prefix_.root() / "go";
    // Opening a fifo for reading blocks until a writer opens it, which keeps the started program
    // alive until the test writes.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ChildProcess starter("process-start-starter", {fifo.string(), prefix_.driveC().string()});
    const auto pid = static_cast<DWORD>(std::stoul(starter.readLine()));
    ASSERT_EQ(starter.wait(), 0);
    plat::UniquePidfd program = plat::openProcessDescriptor(pid);
    ASSERT_TRUE(program.valid());
    pollfd ended{program.get(), POLLIN, 0};
    // A zero timeout polls without blocking, and 0 means the pidfd is not yet readable.
    EXPECT_EQ(::poll(&ended, 1, 0), 0);  // still running after its starter ended
    { std::ofstream(fifo) << "went\n"; }
    ASSERT_EQ(::poll(&ended, 1, -1), 1);
    // "done" lands in drive C because that was the folder the starter passed to CreateProcessW.
    EXPECT_EQ(kdx::testing::readFile(prefix_.driveC() / "done"), "went\n");
}

TEST_F(CreateProcessTest, AnOwnedChildRunsInTheFolderItIsGivenOrIsNotStarted) {
    std::filesystem::create_directories(prefix_.driveC() / "work");
    std::ofstream(prefix_.driveC() / "file") << "x";
    const std::vector<std::string> args{"-c", "pwd > where"};
    plat::Process child;
    ASSERT_EQ(plat::Process::start("/bin/sh", args, child, u"C:\\work"), 0);
    ASSERT_TRUE(child.wait(plat::INFINITE));
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(kdx::testing::readFile(prefix_.driveC() / "work" / "where"),
              (prefix_.driveC() / "work").string() + "\n");
    struct Case {
        const char16_t* folder;
        int expected;
    };
    // An owned child reports errno values. A relative folder is not resolved, so it fails like a
    // missing one.
    const Case kCases[] = {{u"C:\\missing", ENOENT}, {u"C:\\file", ENOTDIR}, {u"relative", ENOENT}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(plat::toUtf8(c.folder));
        plat::Process none;
        EXPECT_EQ(plat::Process::start("/bin/sh", args, none, c.folder), c.expected);
        EXPECT_FALSE(none.started());
    }
}

}  // namespace
