/*
 * Checks the helpers that build and create folder paths below ProgramData, running against a
 * temporary drive C.
 */
#include "support/folders.h"

#include <gtest/gtest.h>
#include <filesystem>
#include "platform/base/last_error.h"
#include "tests/testing/error_names.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::TempPrefix;

TEST(CommonAppDataPath, TrimsOneBackslashAtEachEndOfTheSubPath) {
    TempPrefix prefix;
    // Every form of the sub path, with or without surrounding backslashes, must give the same
    // result, ending in exactly one backslash.
    for (const char16_t* sub :
         {u"Diagnostics\\LOGDATA", u"\\Diagnostics\\LOGDATA\\", u"\\Diagnostics\\LOGDATA"}) {
        std::u16string out = u"untouched";
        EXPECT_TRUE(CommonAppDataPath(u"Brantomel", sub, out, false, true));
        EXPECT_EQ(out, u"C:\\ProgramData\\Brantomel\\Diagnostics\\LOGDATA\\");
        EXPECT_THAT(plat::GetLastError(), kdx::testing::IsError(plat::ERROR_SUCCESS));
    }
    EXPECT_FALSE(
        std::filesystem::exists(prefix.driveC() / "ProgramData/Brantomel"));  // create=false touches nothing
}

TEST(CommonAppDataPath, CreatesTheChainWhenAsked) {
    TempPrefix prefix;
    std::u16string out;
    // With the fourth argument true, each missing folder along the path is created.
    EXPECT_TRUE(CommonAppDataPath(u"Brantomel", u"KDX\\Profiles", out, true, true));
    EXPECT_TRUE(std::filesystem::is_directory(prefix.driveC() / "ProgramData/Brantomel/KDX/Profiles"));
}

TEST(CreateDirectoryChain, CreatesTheFoldersAboveAFileNameOnly) {
    TempPrefix prefix;
    // The part after the last backslash is taken as a file name, so only the folders C:\Log and
    // C:\Log\Deep are created.
    EXPECT_TRUE(CreateDirectoryChain(u"C:\\Log\\Deep\\CoInstaller.log", false));
    EXPECT_TRUE(std::filesystem::is_directory(prefix.driveC() / "Log/Deep"));
    EXPECT_FALSE(std::filesystem::exists(prefix.driveC() / "Log/Deep/CoInstaller.log"));
    EXPECT_TRUE(CreateDirectoryChain(u"C:\\Log\\Deep\\", false));  // already there
}

}  // namespace
