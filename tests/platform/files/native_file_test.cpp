#include "platform/files/native_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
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
    EXPECT_EQ(plat::writeFile(u"C:\\ProgramData\\link.txt", "evil", plat::WriteMode::Append), ELOOP);
    EXPECT_EQ(plat::writeFile(u"C:\\ProgramData\\link.txt", "evil", plat::WriteMode::Replace), ELOOP);
    EXPECT_EQ(readFile(target), "keep");

    ASSERT_EQ(::mkfifo((prefix.driveC() / "ProgramData/fifo").c_str(), 0600), 0);
    EXPECT_EQ(plat::writeFile(u"C:\\ProgramData\\fifo", "x", plat::WriteMode::Append),
              ENXIO);  // no reader: refused, not blocked
}

TEST(NativeFile, DescriptorsAreCloseOnExec) {
    TempPrefix prefix;
    plat::UniqueFd fd;
    ASSERT_EQ(plat::openForWrite(prefix.driveC() / "f", plat::WriteMode::Replace, fd), 0);
    EXPECT_EQ(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    const int raw = fd.get();
    fd.reset();
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(NativeFile, FolderCallsSetThePlatformErrors) {
    TempPrefix prefix;
    EXPECT_EQ(plat::CreateDirectoryW(u"C:\\New", nullptr), plat::TRUE);
    EXPECT_TRUE(plat::folderExists(u"C:\\New"));
    EXPECT_EQ(plat::GetFileAttributesW(u"C:\\New"), plat::FILE_ATTRIBUTE_DIRECTORY);

    struct Case {
        const char16_t* path;
        plat::DWORD error;
    };
    const Case creates[] = {{u"C:\\New", plat::ERROR_ALREADY_EXISTS},
                            {u"C:\\Missing\\Child", plat::ERROR_PATH_NOT_FOUND},
                            {u"relative", plat::ERROR_PATH_NOT_FOUND}};
    for (const Case& c : creates) {
        plat::SetLastError(0);
        EXPECT_EQ(plat::CreateDirectoryW(c.path, nullptr), plat::FALSE);
        EXPECT_THAT(plat::GetLastError(), kdx::testing::IsError(c.error));
    }
    const Case queries[] = {{u"C:\\Nothing", plat::ERROR_FILE_NOT_FOUND},
                            {u"C:\\Missing\\Child", plat::ERROR_PATH_NOT_FOUND}};
    for (const Case& c : queries) {
        EXPECT_EQ(plat::GetFileAttributesW(c.path), plat::INVALID_FILE_ATTRIBUTES);
        EXPECT_THAT(plat::GetLastError(), kdx::testing::IsError(c.error));
    }
}

}  // namespace
