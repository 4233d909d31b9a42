/*
 * Exercises the native file helpers through virtual drive paths inside a temporary prefix that
 * each test makes afresh. It covers writeFile in its replace and append modes, replaceFile putting
 * new contents under an existing name, the descriptors openForWrite returns, and the folder calls
 * that report failure through the last-error value. Each test reads results back from the prefix's
 * native drive folder, so the virtual C:\ProgramData\a.txt is checked as
 * driveC()/ProgramData/a.txt. The file helpers return errno values, while the folder calls return
 * TRUE or FALSE and set platform error codes.
 */
#include "platform/files/native_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/base/win32_error.h"
#include "tests/testing/error_names.h"
#include "tests/testing/read_file.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::readFile;
using kdx::testing::TempPrefix;

TEST(NativeFile, ReplacesOrAppends) {
    TempPrefix prefix;
    EXPECT_EQ(plat::writeFile(u"C:\\ProgramData\\a.txt", "first\r\n", plat::WriteMode::Replace), 0);
    // Append adds after the bytes already there, so the file holds both lines in call order; the
    // Replace that follows drops all of it.
    EXPECT_EQ(plat::writeFile(u"C:\\ProgramData\\a.txt", "second\r\n", plat::WriteMode::Append), 0);
    EXPECT_EQ(readFile(prefix.driveC() / "ProgramData/a.txt"), "first\r\nsecond\r\n");
    EXPECT_EQ(plat::writeFile(u"C:\\ProgramData\\a.txt", "new", plat::WriteMode::Replace), 0);
    EXPECT_EQ(readFile(prefix.driveC() / "ProgramData/a.txt"), "new");
}

TEST(NativeFile, NeverFollowsAPlantedLinkOrBlocksOnAPipe) {
    TempPrefix prefix;
    const auto target = prefix.root() / "victim";
    std::ofstream(target) << "keep";
    std::filesystem::create_symlink(target, prefix.driveC() / "ProgramData/link.txt");
    // Both modes refuse the symbolic link with ELOOP instead of writing through it, and the check
    // on the target below shows nothing reached it.
    EXPECT_EQ(plat::writeFile(u"C:\\ProgramData\\link.txt", "evil", plat::WriteMode::Append), ELOOP);
    EXPECT_EQ(plat::writeFile(u"C:\\ProgramData\\link.txt", "evil", plat::WriteMode::Replace), ELOOP);
    EXPECT_EQ(readFile(target), "keep");

    ASSERT_EQ(::mkfifo((prefix.driveC() / "ProgramData/fifo").c_str(), 0600), 0);
    EXPECT_EQ(plat::writeFile(u"C:\\ProgramData\\fifo", "x", plat::WriteMode::Append),
              ENXIO);  // no reader: refused, not blocked
}

// A module loaded by a running process is a mapping of its file: a reinstall must not change those bytes.
TEST(NativeFile, AReplacedFileLeavesWhatIsMappedOfTheOldOneAndNeverFollowsALink) {
    TempPrefix prefix;
    const auto file = prefix.driveC() / "ProgramData/module.dll";
    std::ofstream(file) << "old bytes";
    const plat::UniqueFd old(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(old.valid());
    // A private, read-only mapping of the first 9 bytes, the length of "old bytes", stands for a
    // module a running process has loaded; the old descriptor stays open across the replacement.
    void* view = ::mmap(nullptr, 9, PROT_READ, MAP_PRIVATE, old.get(), 0);
    ASSERT_NE(view, MAP_FAILED);

    EXPECT_EQ(plat::replaceFile(u"C:\\ProgramData\\module.dll", "new bytes, longer"), 0);
    // The mapping still shows the old bytes, so the replacement made a new file under the name
    // instead of rewriting the mapped one, while the name itself now reads the longer new
    // contents.
    EXPECT_EQ(std::string_view(static_cast<const char*>(view), 9), "old bytes");
    EXPECT_EQ(readFile(file), "new bytes, longer");
    ::munmap(view, 9);

    const auto victim = prefix.root() / "victim";
    std::ofstream(victim) << "keep";
    std::filesystem::create_symlink(victim, prefix.driveC() / "ProgramData/link.dll");
    // Unlike writeFile, replaceFile succeeds on a link: the link itself gives way to a regular
    // file holding the new bytes, and its target keeps its own.
    EXPECT_EQ(plat::replaceFile(u"C:\\ProgramData\\link.dll", "new"), 0);
    EXPECT_EQ(readFile(victim), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(prefix.driveC() / "ProgramData/link.dll"));
    EXPECT_EQ(readFile(prefix.driveC() / "ProgramData/link.dll"), "new");

    // Nothing but the two files stays in the folder: the new file took the old one's name each time.
    std::vector<std::string> names;
    // Entries with ".new-" anywhere in the name are gathered as well, so any extra file left
    // beside the two names would make the list longer than expected.
    for (const auto& entry : std::filesystem::directory_iterator(prefix.driveC() / "ProgramData"))
        if (entry.path().extension() == ".dll" || entry.path().string().find(".new-") != std::string::npos)
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"link.dll", "module.dll"}));
    // A missing folder on the way to the file is reported as ENOENT.
    EXPECT_EQ(plat::replaceFile(u"C:\\NoSuchFolder\\x.dll", "x"), ENOENT);
}

TEST(NativeFile, DescriptorsAreCloseOnExec) {
    TempPrefix prefix;
    plat::UniqueFd fd;
    ASSERT_EQ(plat::openForWrite(prefix.driveC() / "f", plat::WriteMode::Replace, fd), 0);
    EXPECT_EQ(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    const int raw = fd.get();
    // reset must close the descriptor: afterwards the raw number is no longer open, so fcntl fails
    // with EBADF.
    fd.reset();
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(NativeFile, FolderCallsSetThePlatformErrors) {
    TempPrefix prefix;
    // The folder then reads as exactly FILE_ATTRIBUTE_DIRECTORY, with no other attribute bit set.
    EXPECT_EQ(plat::CreateDirectoryW(u"C:\\New", nullptr), plat::TRUE);
    EXPECT_TRUE(plat::folderExists(u"C:\\New"));
    EXPECT_EQ(plat::GetFileAttributesW(u"C:\\New"), plat::FILE_ATTRIBUTE_DIRECTORY);

    struct Case {
        const char16_t* path;
        plat::DWORD error;
    };
    // A second create of the same folder fails as existing, a missing parent as a missing path,
    // and a path without a drive letter, which has no native form, as a missing path too.
    const Case creates[] = {{u"C:\\New", plat::ERROR_ALREADY_EXISTS},
                            {u"C:\\Missing\\Child", plat::ERROR_PATH_NOT_FOUND},
                            {u"relative", plat::ERROR_PATH_NOT_FOUND}};
    for (const Case& c : creates) {
        // Clearing the last error first keeps a code left by an earlier call from making the check
        // pass.
        plat::SetLastError(0);
        EXPECT_EQ(plat::CreateDirectoryW(c.path, nullptr), plat::FALSE);
        EXPECT_THAT(plat::GetLastError(), kdx::testing::IsError(c.error));
    }
    // A missing final name gives ERROR_FILE_NOT_FOUND, while a missing folder above it gives
    // ERROR_PATH_NOT_FOUND.
    const Case queries[] = {{u"C:\\Nothing", plat::ERROR_FILE_NOT_FOUND},
                            {u"C:\\Missing\\Child", plat::ERROR_PATH_NOT_FOUND}};
    for (const Case& c : queries) {
        EXPECT_EQ(plat::GetFileAttributesW(c.path), plat::INVALID_FILE_ATTRIBUTES);
        EXPECT_THAT(plat::GetLastError(), kdx::testing::IsError(c.error));
    }
}

}  // namespace
