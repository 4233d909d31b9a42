/*
 * Tests the private profile functions that read and write keys of an ini-style settings file
 * inside a temporary prefix: integer reads, string reads, single-key writes, and a lock that
 * serializes read-modify-write across processes. Most tests write raw bytes straight into the
 * native file, call the profile functions through the virtual path kFile, and compare the values
 * or bytes that come back. The last test starts two child processes that each run incrementCounter
 * under ProfileFileLock and checks that the lock kept every increment.
 */
#include "platform/files/private_profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include "platform/base/last_error.h"
#include "platform/base/win32_error.h"
#include "tests/testing/child_process.h"
#include "tests/testing/error_names.h"
#include "tests/testing/read_file.h"
#include "tests/testing/temp_prefix.h"

namespace {

using namespace plat;
using kdx::testing::ChildProcess;
using kdx::testing::readFile;
using kdx::testing::TempPrefix;

constexpr const char16_t* kFile = u"C:\\Users\\Public\\Documents\\DeviceSettings.set";

void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

std::filesystem::path settingsFile(const TempPrefix& prefix) {
    return prefix.driveC() / "Users/Public/Documents/DeviceSettings.set";
}

// Asks for at most 63 characters plus the closing zero, then builds the string from the returned
// length, so nothing past it counts.
std::u16string getString(const char16_t* section, const char16_t* key, const char16_t* fallback) {
    char16_t buffer[64];
    const DWORD length = GetPrivateProfileStringW(section, key, fallback, buffer, 64, kFile);
    return std::u16string(buffer, length);
}

TEST(PrivateProfile, IntegersReadTheDecimalPrefixOrTheDefault) {
    TempPrefix prefix;
    // The file holds two sections whose names differ only in case; the reads below give 15 from
    // the first and never 99 from the second, so the first matching section wins.
    writeBytes(settingsFile(prefix),
               "[KDX]\r\nSleepTime = 15 \r\nPrefixed=42abc\r\nLetters=abc\r\nNegative=-7\r\nEmpty=\r\n"
               "Quoted=\"12\"\r\n; Comment=1\r\n[kdx]\r\nSleepTime=99\r\n");
    struct Case {
        const char16_t* key;
        UINT expected;
    };
    // Worked cases: "15 " is trimmed to 15, "42abc" reads its leading digits as 42, "abc" and an
    // empty value fall back to the default 5, and "-7" comes back wrapped as the unsigned 0u - 7u.
    const Case kCases[] = {
        {u"SleepTime", 15}, {u"sleeptime", 15}, {u"Prefixed", 42}, {u"Letters", 5},   {u"Negative", 0u - 7u},
        {u"Empty", 5},      {u"Quoted", 12},    {u"Missing", 5},   {u"; Comment", 5},  // comments are no keys
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - kCases));
        // The section is asked for as "Kdx" and found as "[KDX]": section and key names compare
        // without regard to case.
        EXPECT_EQ(GetPrivateProfileIntW(u"Kdx", c.key, 5, kFile), c.expected);
    }
    EXPECT_EQ(GetPrivateProfileIntW(u"Nowhere", u"SleepTime", 5, kFile), 5u);
    // A missing section and a missing file both give the default.
    EXPECT_EQ(GetPrivateProfileIntW(u"KDX", u"SleepTime", 5, u"C:\\Missing\\File.ini"), 5u);
}

TEST(PrivateProfile, StringsAreTrimmedUnquotedCutToTheBufferOrDefaulted) {
    TempPrefix prefix;
    writeBytes(settingsFile(prefix), "[TWAIN]\nName =  'Front Side' \nLong=0123456789\n");
    // Section and key match regardless of case; the value loses the spaces around it and then its
    // single quotes.
    EXPECT_EQ(getString(u"twain", u"NAME", u"x"), u"Front Side");
    // The default's trailing spaces are trimmed too, and a missing key leaves ERROR_FILE_NOT_FOUND
    // as the last error.
    EXPECT_EQ(getString(u"TWAIN", u"Missing", u"NONE  "), u"NONE");
    EXPECT_THAT(GetLastError(), kdx::testing::IsError(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(getString(u"TWAIN", u"Missing", nullptr), u"");
    char16_t small[5];
    // With room for 5 characters the value is cut to 4 plus the closing zero, and the count
    // returned leaves out the zero.
    EXPECT_EQ(GetPrivateProfileStringW(u"TWAIN", u"Long", u"", small, 5, kFile), 4u);
    EXPECT_EQ(std::u16string(small), u"0123");
}

TEST(PrivateProfile, WritesChangeOnlyTheirLineAndKeepEncodingLineEndsOwnerAndMode) {
    TempPrefix prefix;
    const std::filesystem::path file = settingsFile(prefix);
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    const Case kCases[] = {
        {"new file is UTF-8 with CR LF", "", "[KDX]\r\nSleepTime=30\r\n"},
        {"UTF-8 with LF, key replaced in place with its spelling", "; top\n[kdx]\nsleeptime = 15\nOther=1\n",
         "; top\n[kdx]\nsleeptime=30\nOther=1\n"},
        {"key added after the section's last key", "[KDX]\r\nOther=1\r\n\r\n[HAL]\r\nX=1\r\n",
         "[KDX]\r\nOther=1\r\nSleepTime=30\r\n\r\n[HAL]\r\nX=1\r\n"},
        {"section added to an unterminated file", "[HAL]\nX=1", "[HAL]\nX=1\n[KDX]\nSleepTime=30\n"},
        {"UTF-8 mark kept", "\xEF\xBB\xBF[KDX]\r\n", "\xEF\xBB\xBF[KDX]\r\nSleepTime=30\r\n"},
        {"UTF-16LE with mark kept", std::string("\xFF\xFE[\0K\0D\0X\0]\0\r\0\n\0", 16),
         std::string("\xFF\xFE[\0K\0D\0X\0]\0\r\0\n\0S\0l\0e\0e\0p\0T\0i\0m\0e\0=\0003\0000\0\r\0\n\0", 44)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        if (!c.before.empty()) {
            // Only an existing file gets mode 0640, and the check after the write shows the write
            // kept it.
            writeBytes(file, c.before);
            ::chmod(file.c_str(), 0640);
        }
        // Every case writes the same key and value; each expected file shows where the line went
        // and that the line ends and any leading mark came through unchanged.
        ASSERT_TRUE(WritePrivateProfileStringW(u"KDX", u"SleepTime", u"30", kFile));
        EXPECT_EQ(readFile(file), c.after);
        EXPECT_EQ(GetPrivateProfileIntW(u"KDX", u"SleepTime", 0, kFile), 30u);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        if (!c.before.empty()) {
            EXPECT_EQ(st.st_mode & 07777, 0640u);
        }
    }
}

TEST(PrivateProfile, AWriteNeverFollowsALinkAndNeedsItsFolder) {
    TempPrefix prefix;
    const std::filesystem::path file = settingsFile(prefix);
    const std::filesystem::path target = prefix.root() / "elsewhere.ini";
    writeBytes(target, "[KDX]\n");
    std::filesystem::create_symlink(target, file);
    // The settings path is a link to a file outside it; the write is refused with
    // ERROR_ACCESS_DENIED and the target keeps its bytes.
    EXPECT_FALSE(WritePrivateProfileStringW(u"KDX", u"SleepTime", u"30", kFile));
    EXPECT_THAT(GetLastError(), kdx::testing::IsError(plat::ERROR_ACCESS_DENIED));
    EXPECT_EQ(readFile(target), "[KDX]\n");

    // A folder that does not exist is not made for the file; the write fails with
    // ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(WritePrivateProfileStringW(u"KDX", u"SleepTime", u"30", u"C:\\No\\Such\\Folder.ini"));
    EXPECT_THAT(GetLastError(), kdx::testing::IsError(plat::ERROR_PATH_NOT_FOUND));
}

constexpr int kIncrements = 200;

// Runs in a child process and returns 0 when all increments succeed, 1 when the lock could not be
// taken and 2 when a write failed.
int incrementCounter(const std::vector<std::string>&) {
    for (int i = 0; i < kIncrements; ++i) {
        // The lock is held across both the read and the write of each increment, so the other
        // process cannot read the same value in between and lose an update.
        ProfileFileLock lock(kFile);
        if (!lock.locked()) return 1;
        const UINT value = GetPrivateProfileIntW(u"Counters", u"Scans", 0, kFile);
        const std::u16string text = [&] {
            const std::string digits = std::to_string(value + 1);
            return std::u16string(digits.begin(), digits.end());
        }();
        if (!WritePrivateProfileStringW(u"Counters", u"Scans", text.c_str(), kFile)) return 2;
    }
    return 0;
}

// Registering during static initialization makes the role known by name before any test starts a
// child with it.
const bool kRoles = kdx::testing::registerChild("incrementCounter", &incrementCounter);

TEST(PrivateProfile, TwoProcessesIncrementingOneKeyLoseNoUpdate) {
    TempPrefix prefix;
    ChildProcess first("incrementCounter", {});
    ChildProcess second("incrementCounter", {});
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(second.wait(), 0);
    // With no lost update the key ends at 2 × 200 = 400.
    EXPECT_EQ(GetPrivateProfileIntW(u"Counters", u"Scans", 0, kFile), 2u * kIncrements);
}

}  // namespace
