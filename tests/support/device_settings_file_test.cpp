/*
 * Tests CDeviceSettingsFile, a wrapper for one section of an INI-style settings file under the
 * public documents folder. Each test gets a fresh TempPrefix, so virtual paths map into a private
 * tree. fileText and writeFileText reach the file through the platform layer and show exactly what
 * each call wrote, CRLF line ends included. The cases cover the choice of path, GetInt writing
 * back defaults, SetInt, refused section names and a file that cannot be written.
 */
#include "support/device_settings_file.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include "platform/files/native_file.h"
#include "platform/files/private_profile.h"
#include "platform/files/virtual_path.h"
#include "tests/testing/read_file.h"
#include "tests/testing/temp_prefix.h"

namespace {

constexpr char16_t kFile[] = u"C:\\Users\\Public\\Documents\\Brantomel\\Settings\\DeviceSettings.set";

// Returns marker strings rather than failing, so an absent file or an unmapped path compares as an
// ordinary string in EXPECT_EQ.
std::string fileText(std::u16string_view virtualPath) {
    const auto native = plat::nativePath(virtualPath);
    if (!native) return "<unmapped>";
    if (!std::filesystem::exists(*native)) return "<missing>";
    return kdx::testing::readFile(*native);
}

void writeFileText(std::u16string_view virtualPath, const std::string& text) {
    // An ASSERT inside a void helper ends only this helper, not the test that called it.
    ASSERT_EQ(plat::writeFile(virtualPath, text, plat::WriteMode::Replace), 0);
}

class DeviceSettingsFile : public testing::Test {
  protected:
    kdx::testing::TempPrefix prefix_;
};

TEST_F(DeviceSettingsFile, LivesInTheMakersSettingsFolderOfThePublicDocuments) {
    const CDeviceSettingsFile file(u"Telqa Orvandel");
    EXPECT_EQ(file.GetPath(), kFile);
    EXPECT_TRUE(plat::folderExists(u"C:\\Users\\Public\\Documents\\Brantomel\\Settings"));
    EXPECT_EQ(fileText(kFile), "<missing>");  // made by the first write, not by the constructor
}

TEST_F(DeviceSettingsFile, FallsBackToThePublicFolderWhenTheDocumentsFolderIsUnknown) {
    // A prefix that cannot be made (its parent is a file): the folder query fails.
    const std::string prefix = std::getenv("KDX_PREFIX");
    // A path under a plain file can never become a folder, so the constructor's folder query fails
    // while KDX_PREFIX points there. The variable is restored right after construction so later
    // code sees the fixture's prefix again.
    std::ofstream(prefix_.root() / "file") << "x";
    ::setenv("KDX_PREFIX", (prefix_.root() / "file" / "prefix").c_str(), 1);
    const CDeviceSettingsFile file(u"Telqa Orvandel");
    ::setenv("KDX_PREFIX", prefix.c_str(), 1);
    // The fallback path is fixed when the object is made, and it is kept after the prefix is
    // restored.
    EXPECT_EQ(file.GetPath(), u"C:\\Users\\Public\\DeviceSettings.set");
}

TEST_F(DeviceSettingsFile, GetIntReadsTheNumberAndWritesTheDefaultForAMissingKey) {
    struct Case {
        const char* before;  // the file's text, null for no file
        int defaultValue;
        int expected;
        const char* after;
    };
    // Only a missing key or the literal value NONE is rewritten with the default. Other text
    // without digits, such as abc, answers the default but stays in the file, and 12abc reads as
    // its leading 12. The last case shows the section being appended after an unrelated one.
    const Case kCases[] = {
        {nullptr, 0, 0, "[Telqa Orvandel]\r\nEjectFFBack=0\r\n"},
        {nullptr, -3, -3, "[Telqa Orvandel]\r\nEjectFFBack=-3\r\n"},
        {"[Telqa Orvandel]\r\nEjectFFBack=1\r\n", 0, 1, "[Telqa Orvandel]\r\nEjectFFBack=1\r\n"},
        {"[Telqa Orvandel]\r\nEjectFFBack=NONE\r\n", 7, 7, "[Telqa Orvandel]\r\nEjectFFBack=7\r\n"},
        {"[Telqa Orvandel]\r\nEjectFFBack=12abc\r\n", 0, 12, "[Telqa Orvandel]\r\nEjectFFBack=12abc\r\n"},
        {"[Telqa Orvandel]\r\nEjectFFBack=abc\r\n", 5, 5, "[Telqa Orvandel]\r\nEjectFFBack=abc\r\n"},
        {"[Telqa Orvandel]\r\nEjectFFBack=-4\r\n", 0, -4, "[Telqa Orvandel]\r\nEjectFFBack=-4\r\n"},
        {"[Other]\r\nEjectFFBack=1\r\n", 0, 0,
         "[Other]\r\nEjectFFBack=1\r\n[Telqa Orvandel]\r\nEjectFFBack=0\r\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.before ? c.before : "no file");
        // The wrapper is made before the file is written, so each case also shows that GetInt
        // reads the file at call time.
        const CDeviceSettingsFile file(u"Telqa Orvandel");
        if (c.before) writeFileText(kFile, c.before);
        EXPECT_EQ(file.GetInt(u"EjectFFBack", c.defaultValue), c.expected);
        EXPECT_EQ(fileText(kFile), c.after);
        const auto native = plat::nativePath(kFile);
        // Removing the file gives the next case a fresh start in the same prefix.
        std::filesystem::remove(*native);
    }
}

TEST_F(DeviceSettingsFile, SetIntWritesDecimalText) {
    // SetInt on an existing key replaces its value in place, so EnablePaperIn stays first with its
    // last value, 0.
    const CDeviceSettingsFile panel(u"Telqa Orvandel");
    EXPECT_TRUE(panel.SetInt(u"EnablePaperIn", 1));
    EXPECT_TRUE(panel.SetInt(u"PaperInFuncNumber", -8));
    EXPECT_TRUE(panel.SetInt(u"EnablePaperIn", 0));
    EXPECT_EQ(fileText(kFile), "[Telqa Orvandel]\r\nEnablePaperIn=0\r\nPaperInFuncNumber=-8\r\n");
    // Another copy of the wrapper (the service's) reads what this one wrote.
    EXPECT_EQ(CDeviceSettingsFile(u"Telqa Orvandel").GetInt(u"PaperInFuncNumber", 0), -8);
}

TEST_F(DeviceSettingsFile, RefusesSectionNamesThatWouldBreakTheFile) {
    // Each name holds a ']' or a line break, which in the file would end the section header or
    // start a new line. The wrapper answers the default, refuses every write and never creates the
    // file.
    for (const char16_t* name : {u"Scanner]\r\n[Telqa Orvandel", u"a]b", u"two\nlines", u"cr\rname"}) {
        const CDeviceSettingsFile file(name);
        EXPECT_EQ(file.GetInt(u"EjectFFBack", 3), 3);
        EXPECT_FALSE(file.SetInt(u"EjectFFBack", 1));
    }
    EXPECT_EQ(fileText(kFile), "<missing>");
}

TEST_F(DeviceSettingsFile, AnUnwritableFileLeavesTheKeyMissing) {
    // A folder where the file should be: every write fails, so each read answers the default again.
    ASSERT_TRUE(plat::CreateDirectoryW(u"C:\\Users\\Public\\Documents\\Brantomel", nullptr) ||
                plat::folderExists(u"C:\\Users\\Public\\Documents\\Brantomel"));
    ASSERT_TRUE(plat::CreateDirectoryW(u"C:\\Users\\Public\\Documents\\Brantomel\\Settings", nullptr));
    // A directory at the file's own path makes every write to it fail.
    ASSERT_TRUE(plat::CreateDirectoryW(kFile, nullptr));
    const CDeviceSettingsFile file(u"Telqa Orvandel");
    EXPECT_FALSE(file.SetInt(u"EjectFFBack", 1));
    // GetInt answers its own default, 2, not the refused 1.
    EXPECT_EQ(file.GetInt(u"EjectFFBack", 2), 2);
}

}  // namespace
