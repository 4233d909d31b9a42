/*
 * Checks how virtual drive paths map to native paths under the temporary prefix, and that the
 * known folder ids yield virtual paths whose native folders already exist in a fresh prefix. A
 * path with no native form comes back as an empty optional.
 */
#include "platform/files/virtual_path.h"

#include <gtest/gtest.h>
#include "platform/base/types.h"
#include "platform/files/known_folders.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::TempPrefix;

TEST(VirtualPath, MapsDrivePathsIntoThePrefix) {
    TempPrefix prefix;
    struct Case {
        const char16_t* path;
        const char* native;  // relative to the prefix; null when refused
    };
    // Backslashes and slashes both separate, trailing and repeated separators drop out, "."
    // vanishes and ".." removes the name before it; the drive letter matches regardless of case
    // and becomes drive_ plus the lower-case letter. UNC, device, POSIX absolute and relative
    // paths, a non-letter drive and the empty string all have no native form.
    const Case cases[] = {
        {u"C:\\ProgramData\\Brantomel\\x.log", "drive_c/ProgramData/Brantomel/x.log"},
        {u"c:/Program Files/Brantomel/", "drive_c/Program Files/Brantomel"},
        {u"C:\\", "drive_c"},
        {u"C:", "drive_c"},
        {u"D:\\Data", "drive_d/Data"},
        {u"C:\\Logs\\\\2026-03-01 14.05.09-0000-F-N.xml", "drive_c/Logs/2026-03-01 14.05.09-0000-F-N.xml"},
        {u"C:\\a\\.\\b", "drive_c/a/b"},
        {u"C:\\a\\..\\b", "drive_c/b"},
        {u"C:\\..\\..\\etc\\passwd", "drive_c/etc/passwd"},  // ".." stops at the drive's root
        {u"C:\\Users\\\u00c9t\u00e9", "drive_c/Users/\xC3\x89t\xC3\xA9"},
        {u"relative\\path", nullptr},
        {u"\\\\?\\usb#vid_e9d2&pid_04e1", nullptr},
        {u"\\\\server\\share", nullptr},
        {u"/etc/passwd", nullptr},
        {u"1:\\x", nullptr},
        {u"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.native ? c.native : "(refused)");
        const auto mapped = plat::nativePath(c.path);
        if (!c.native) {
            EXPECT_FALSE(mapped.has_value());
            continue;
        }
        ASSERT_TRUE(mapped.has_value());
        EXPECT_EQ(*mapped, prefix.root() / c.native);
    }
}

TEST(VirtualPath, RefusesAnEmbeddedZero) {
    TempPrefix prefix;
    // The view is 6 characters long and includes the zero, so a path that would be cut short at it
    // is refused instead.
    EXPECT_FALSE(plat::nativePath(std::u16string_view(u"C:\\a\0b", 6)).has_value());
}

TEST(KnownFolders, AreVirtualPathsThatExistInAFreshPrefix) {
    TempPrefix prefix;
    struct Case {
        int csidl;
        const char16_t* path;
    };
    const Case cases[] = {
        {plat::CSIDL_COMMON_APPDATA, u"C:\\ProgramData"},
        {plat::CSIDL_COMMON_DOCUMENTS, u"C:\\Users\\Public\\Documents"},
        {plat::CSIDL_PROGRAM_FILES, u"C:\\Program Files"},
        {plat::CSIDL_PROGRAM_FILESX86, u"C:\\Program Files (x86)"},
        {plat::CSIDL_PROGRAM_FILES_COMMON, u"C:\\Program Files\\Common Files"},
        {plat::CSIDL_PROGRAM_FILES_COMMONX86, u"C:\\Program Files (x86)\\Common Files"},
    };
    for (const Case& c : cases) {
        char16_t buffer[plat::MAX_PATH];
        ASSERT_EQ(plat::SHGetFolderPathW(nullptr, c.csidl, nullptr, plat::SHGFP_TYPE_CURRENT, buffer),
                  plat::S_OK);
        EXPECT_EQ(std::u16string(buffer), c.path);
        // nativePath is dereferenced without a check, which holds because every listed folder
        // maps.
        EXPECT_TRUE(std::filesystem::is_directory(*plat::nativePath(buffer)))
            << plat::nativePath(buffer)->string();
    }
    char16_t buffer[plat::MAX_PATH];
    // An id outside the listed ones is answered with E_INVALIDARG.
    EXPECT_EQ(plat::SHGetFolderPathW(nullptr, 0x7777, nullptr, 0, buffer), plat::E_INVALIDARG);
}

}  // namespace
