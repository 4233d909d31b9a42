/*
 * Checks FindFirstFileW, FindNextFileW, FindClose and DeleteFileW against a temporary prefix that
 * stands in for drive C:, along with the wildcard matcher they use. List() runs the
 * first/next/close cycle and collects names. The fixture fills one folder with regular files, a
 * directory, a dangling symlink and a FIFO whose names match the same pattern, so the listing
 * order, the attribute reported for each kind of entry, the not-found errors and delete behavior
 * can all be checked on one folder.
 */
#include "platform/files/find_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/base/win32_error.h"
#include "tests/testing/read_file.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::TempPrefix;

// Every name a pattern lists in the folder, in the order the listing gives them; the error when none.
std::vector<std::u16string> List(const std::u16string& pattern, plat::DWORD* error = nullptr) {
    std::vector<std::u16string> names;
    plat::WIN32_FIND_DATAW data{};
    plat::HANDLE find = plat::FindFirstFileW(pattern.c_str(), &data);
    if (find == plat::INVALID_HANDLE_VALUE) {
        if (error) *error = plat::GetLastError();
        return names;
    }
    // The first entry is already in data from FindFirstFileW, so it is collected before the first
    // FindNextFileW.
    do {
        names.push_back(data.cFileName);
    } while (plat::FindNextFileW(find, &data));
    // The loop stops only when FindNextFileW fails, so this checks that the failure means the end
    // of the listing.
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_NO_MORE_FILES);
    EXPECT_TRUE(plat::FindClose(find));
    return names;
}

TEST(FindFile, MatchesStarAndQuestionMarkWithoutCase) {
    struct Case {
        const char16_t* pattern;
        const char16_t* name;
        bool matches;
    };
    const Case kCases[] = {
        {u"KDXHJ_*.exe", u"KDXHJ_0001_0.exe", true},
        {u"KDXHJ_*.exe", u"kdxhj_0001_0.EXE", true},
        {u"KDXHJ_*.exe", u"KDXHJ_.exe", true},  // a star stands for nothing too
        {u"KDXHJ_*.exe", u"KDXHJ_0001_0.exe.bak", false},
        {u"KDXHJ_*.exe", u"XKDXHJ_0001_0.exe", false},
        {u"KDXHJ_*0.exe", u"KDXHJ_0002_0.exe", true},
        {u"KDXHJ_*0.exe", u"KDXHJ_0002_1.exe", false},
        {u"KDX*.ds", u"KDX.ds", true},
        {u"KDX*.ds", u"KDX_old.ds.dll", false},
        {u"*", u"anything", true},
        {u"*", u"", true},
        {u"*.*", u"noextension", false},  // the platform's old 8.3 leniency is not kept
        {u"a?c", u"abc", true},
        {u"a?c", u"ac", false},  // a question mark is exactly one character
        {u"a?c", u"abbc", false},
        {u"a*b*c", u"aXbYbZc", true},
        {u"a*b*c", u"aXbYbZ", false},
        {u"**x", u"abx", true},
        {u"", u"", true},
        {u"", u"a", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(plat::toUtf8(c.pattern) + " ~ " + plat::toUtf8(c.name));
        // The matcher is called directly, so these cases need no files on disk.
        EXPECT_EQ(plat::detail::matchesFilePattern(c.pattern, c.name), c.matches);
    }
}

class FindFileTest : public testing::Test {
  protected:
    FindFileTest() {
        std::filesystem::create_directories(folder_);
        for (const char* name : {"KDXHJ_0002_0.exe", "kdxhj_0001_0.exe", "KDX.ds", "KDX.dll", "other.txt"})
            std::ofstream(folder_ / name) << name;
        std::filesystem::create_directory(folder_ / "KDXHJ_dir.exe");
        // The link's target does not exist yet; the delete test creates it to show that deleting
        // the link leaves the target alone.
        std::filesystem::create_symlink(prefix_.root() / "elsewhere", folder_ / "KDXHJ_link.exe");
        ::mkfifo((folder_ / "KDXHJ_pipe.exe").c_str(), 0600);
    }

    TempPrefix prefix_;
    std::filesystem::path folder_ = prefix_.driveC() / "Program Files" / "Brantomel" / "KDX";
};

TEST_F(FindFileTest, ListsTheMatchingEntriesInNameOrderWithWhatTheyAre) {
    const std::u16string pattern = u"C:\\Program Files\\Brantomel\\KDX\\KDXHJ_*.exe";
    // Order is by code unit: '0' sorts before 'd', and uppercase 'K' before lowercase 'k', so the
    // lowercase file comes last.
    EXPECT_EQ(List(pattern),
              (std::vector<std::u16string>{u"KDXHJ_0002_0.exe", u"KDXHJ_dir.exe", u"KDXHJ_link.exe",
                                           u"KDXHJ_pipe.exe", u"kdxhj_0001_0.exe"}));
    plat::WIN32_FIND_DATAW data{};
    plat::HANDLE find = plat::FindFirstFileW(pattern.c_str(), &data);
    ASSERT_NE(find, plat::INVALID_HANDLE_VALUE);
    std::vector<plat::DWORD> attributes{data.dwFileAttributes};
    EXPECT_EQ(data.nFileSizeLow, 16u);
    while (plat::FindNextFileW(find, &data))
        attributes.push_back(data.dwFileAttributes);
    // Entries in listing order: a regular file, a directory, a symlink shown as a reparse point, a
    // FIFO shown as a device, then a regular file.
    EXPECT_EQ(attributes,
              (std::vector<plat::DWORD>{plat::FILE_ATTRIBUTE_NORMAL, plat::FILE_ATTRIBUTE_DIRECTORY,
                                        plat::FILE_ATTRIBUTE_REPARSE_POINT, plat::FILE_ATTRIBUTE_DEVICE,
                                        plat::FILE_ATTRIBUTE_NORMAL}));
    // Past the end it keeps saying so.
    EXPECT_FALSE(plat::FindNextFileW(find, &data));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_NO_MORE_FILES);
    EXPECT_TRUE(plat::FindClose(find));
    // A closed listing is no listing any more.
    EXPECT_FALSE(plat::FindNextFileW(find, &data));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);
    EXPECT_FALSE(plat::FindClose(find));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);
    // A bare star lists every entry in the folder, and no "." or ".." entries appear.
    EXPECT_EQ(List(u"C:\\Program Files\\Brantomel\\KDX\\*"),
              (std::vector<std::u16string>{u"KDX.dll", u"KDX.ds", u"KDXHJ_0002_0.exe", u"KDXHJ_dir.exe",
                                           u"KDXHJ_link.exe", u"KDXHJ_pipe.exe", u"kdxhj_0001_0.exe",
                                           u"other.txt"}));
}

TEST_F(FindFileTest, SaysWhetherNothingMatchedOrTheFolderIsMissing) {
    struct Case {
        const char16_t* pattern;
        plat::DWORD error;
    };
    const Case kCases[] = {
        {u"C:\\Program Files\\Brantomel\\KDX\\ZZZ*.exe", plat::ERROR_FILE_NOT_FOUND},
        {u"C:\\Program Files\\Brantomel\\Missing\\*", plat::ERROR_PATH_NOT_FOUND},
        {u"C:\\Program Files\\Brantomel\\KDX\\other.txt\\*", plat::ERROR_PATH_NOT_FOUND},
        {u"KDXHJ_*.exe", plat::ERROR_PATH_NOT_FOUND},
        {u"\\\\?\\usb#vid_e9d2\\*", plat::ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(plat::toUtf8(c.pattern));
        plat::DWORD error = 0;
        EXPECT_TRUE(List(c.pattern, &error).empty());
        EXPECT_EQ(error, c.error);
    }
    plat::WIN32_FIND_DATAW data{};
    // A null pattern is refused outright with invalid parameter.
    EXPECT_EQ(plat::FindFirstFileW(nullptr, &data), plat::INVALID_HANDLE_VALUE);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_PARAMETER);
}

TEST_F(FindFileTest, DeletesFilesAndLinksButNeverFoldersOrWhatALinkNames) {
    std::ofstream(prefix_.root() / "elsewhere") << "keep";
    EXPECT_TRUE(plat::DeleteFileW(u"C:\\Program Files\\Brantomel\\KDX\\KDX.ds"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "KDX.ds"));
    // Deleting the link removes only the link; the file it names still holds "keep".
    EXPECT_TRUE(plat::DeleteFileW(u"C:\\Program Files\\Brantomel\\KDX\\KDXHJ_link.exe"));
    EXPECT_FALSE(std::filesystem::is_symlink(folder_ / "KDXHJ_link.exe"));
    EXPECT_EQ(kdx::testing::readFile(prefix_.root() / "elsewhere"), "keep");

    struct Case {
        const char16_t* path;
        plat::DWORD error;
    };
    const Case kCases[] = {
        {u"C:\\Program Files\\Brantomel\\KDX\\KDX.ds", plat::ERROR_FILE_NOT_FOUND},
        {u"C:\\Program Files\\Brantomel\\Missing\\KDX.ds", plat::ERROR_PATH_NOT_FOUND},
        {u"C:\\Program Files\\Brantomel\\KDX\\KDXHJ_dir.exe", plat::ERROR_ACCESS_DENIED},
        {u"relative.txt", plat::ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(plat::toUtf8(c.path));
        EXPECT_FALSE(plat::DeleteFileW(c.path));
        EXPECT_EQ(plat::GetLastError(), c.error);
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder_ / "KDXHJ_dir.exe"));
}

}  // namespace
