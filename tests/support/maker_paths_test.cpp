/*
 * Checks the helpers that build the maker's folder paths under Program Files and Common Files, and
 * the path setup that puts the Common Files maker folder in front of the process Path. The setup
 * does this once per process, records it in a marker variable, and lets a module copied into that
 * folder load by bare name. Most tests run under a TempPrefix that gives them a fresh drive C. All
 * of them read and write the process environment through the plat calls.
 */
#include <gtest/gtest.h>
#include <filesystem>
#include "platform/files/environment.h"
#include "platform/files/module.h"
#include "support/folders.h"
#include "support/module_path.h"
#include "support/path_setup.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::TempPrefix;

// Each helper fills out with a path ending in a backslash, so a file name can be appended
// directly.
TEST(MakerFolders, EachEndsWithTheMakerFolderAndItsSubFolder) {
    TempPrefix prefix;
    std::u16string out;
    ASSERT_TRUE(CommonFilesMakerPath(out));
    EXPECT_EQ(out, u"C:\\Program Files\\Common Files\\Brantomel\\");
    ASSERT_TRUE(CommonFilesX86MakerPath(out));
    EXPECT_EQ(out, u"C:\\Program Files (x86)\\Common Files\\Brantomel\\");
    ASSERT_TRUE(ProgramFilesMakerPath(u"KDX", out));
    EXPECT_EQ(out, u"C:\\Program Files\\Brantomel\\KDX\\");
    // The x86 program folder is checked only once the platform reports 64-bit Windows.
    ASSERT_TRUE(Is64BitWindows());
    ASSERT_TRUE(ProgramFilesX86MakerPath(u"KDX", out));
    EXPECT_EQ(out, u"C:\\Program Files (x86)\\Brantomel\\KDX\\");
}

// Returns the process Path up to 1024 characters; the count GetEnvironmentVariableW returns sets
// the length, so no terminator is searched for.
std::u16string searchPath() {
    char16_t buffer[1024];
    const plat::DWORD length = plat::GetEnvironmentVariableW(u"Path", buffer, 1024);
    return std::u16string(buffer, length);
}

// Deleting the marker first makes the setup behave as the first call in the process.
TEST(PathSetup, PrependsTheMakerFolderOnceAndThenFindsModulesThere) {
    TempPrefix prefix;
    ASSERT_TRUE(plat::SetEnvironmentVariableW(kMakerPathMarker, nullptr));
    ASSERT_TRUE(plat::SetEnvironmentVariableW(u"Path", u"C:\\Windows\\System32;C:\\Windows"));

    // With Path "C:\Windows\System32;C:\Windows", the maker folder plus ";" goes in front and the
    // old entries follow unchanged.
    ASSERT_TRUE(AddMakerCommonFilesToPath());
    const std::u16string expected =
        u"C:\\Program Files\\Common Files\\Brantomel\\;C:\\Windows\\System32;C:\\Windows";
    EXPECT_EQ(searchPath(), expected);
    char16_t marker[8];
    // The marker reads "true", four characters, so the returned count is 4.
    EXPECT_EQ(plat::GetEnvironmentVariableW(u"BRANTOMEL2010", marker, 8), 4u);
    EXPECT_EQ(std::u16string(marker), u"true");
    // A second call, as another library in the same process would make, finds the marker and
    // leaves Path unchanged, so the folder is never listed twice.
    ASSERT_TRUE(AddMakerCommonFilesToPath(kMakerPathMarker));  // a second deliverable in the process
    EXPECT_EQ(searchPath(), expected);

    const std::filesystem::path makerFolder = prefix.driveC() / "Program Files/Common Files/Brantomel";
    std::filesystem::create_directories(makerFolder);
    // The module exists only in the maker folder, so the bare-name load below can succeed only
    // through the entry that was prepended.
    std::filesystem::copy_file(LOG_MODULE_A, makerFolder / "KDXLOG.dll");
    plat::HMODULE module = plat::LoadLibraryW(u"KDXLOG.dll");
    ASSERT_NE(module, nullptr) << plat::loadErrorText();
    EXPECT_NE(plat::GetProcAddress(module, "LogLine"), nullptr);

    // The handle is cleared before FreeLibrary so the module path helper holds no handle to an
    // unloaded module.
    SetModuleHandle(module);
    EXPECT_EQ(GetModulePath(), u"C:\\Program Files\\Common Files\\Brantomel\\KDXLOG.dll");
    SetModuleHandle(nullptr);
    plat::FreeLibrary(module);
}

// For both an unset Path (nullptr) and an empty one, the prepend fails and no marker is written.
TEST(PathSetup, RefusesAMissingOrEmptyPath) {
    ASSERT_TRUE(plat::SetEnvironmentVariableW(kMakerPathMarker, nullptr));
    for (const char16_t* value : {static_cast<const char16_t*>(nullptr), u""}) {
        ASSERT_TRUE(plat::SetEnvironmentVariableW(u"Path", value));
        EXPECT_FALSE(PrependMakerFolderToPath(kMakerPathMarker));
        char16_t marker[8];
        EXPECT_EQ(plat::GetEnvironmentVariableW(kMakerPathMarker, marker, 8), 0u);
    }
    // Leaves a usable Path for later tests in the same process.
    ASSERT_TRUE(plat::SetEnvironmentVariableW(u"Path", u"C:\\Windows"));
}

}  // namespace
