/*
 * Checks that the file-version reader returns the suite's own version string for any copy of the
 * running test binary, and a fixed placeholder for anything it cannot read that way. The fixture
 * loads the binary's bytes once and writes copies, some altered, into a temporary prefix; the
 * tests then ask for them by C: paths. A separate test checks UTF-16 to UTF-8 conversion.
 */
#include "support/file_version.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include "lld/settings/wide_to_narrow.h"
#include "platform/base/utf.h"
#include "tests/testing/read_file.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::readFile;

// What GetFileVersionString returns in every case where no version can be read, as the second test
// checks.
constexpr char16_t kNoVersion[] = u"X, X, X, X";

// Binary mode with truncation, so the file holds exactly these bytes even when an earlier write
// left a longer file.
void writeAll(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

class FileVersion : public testing::Test {
  protected:
    FileVersion() {
        // Holds the running test binary, so tests can write altered copies of a file known to
        // carry the version section.
        self_ = readFile("/proc/self/exe");
        // place() writes into this directory, so it must exist before any test runs.
        std::filesystem::create_directories(prefix_.driveC() / "kdx");
    }
    // A file at C:\kdx\<name> in the prefix.
    std::u16string place(const char* name, const std::string& bytes) {
        // The C: path returned below names this same file inside the prefix's drive C.
        writeAll(prefix_.driveC() / "kdx" / name, bytes);
        return u"C:\\kdx\\" + plat::toUtf16(name);
    }

    kdx::testing::TempPrefix prefix_;
    std::string self_;
};

TEST_F(FileVersion, AModuleCarriesTheSuitesVersion) {
    // The placeholder must not pass for a real version, or the negative tests below would prove
    // nothing.
    EXPECT_NE(OwnFileVersion(), kNoVersion);
    EXPECT_FALSE(OwnFileVersion().empty());
    EXPECT_EQ(GetFileVersionString(plat::toUtf16(std::filesystem::read_symlink("/proc/self/exe").string())),
              OwnFileVersion());
    // A copy under another name gives the same answer, so the version comes from the file's
    // contents and not from its path.
    EXPECT_EQ(GetFileVersionString(place("copy.dll", self_)), OwnFileVersion());
}

TEST_F(FileVersion, FilesWithoutTheVersionSectionHaveNone) {
    std::string noSection = self_;
    // rfind finds the last match, which is the entry in the name table rather than any earlier
    // copy of the text.
    const std::size_t at = noSection.rfind(".kdx_version");  // the section name table comes last
    ASSERT_NE(at, std::string::npos);
    // Changing one character keeps the section's size and offset, so only the lookup by name can
    // fail.
    noSection[at + 1] = 'X';  // the section is still there, under another name

    std::string badTable = self_;
    badTable[0x28] = '\xFF';  // e_shoff far beyond the end of the file
    badTable[0x2F] = '\x7F';

    std::string badNames = self_;
    badNames[0x3E] = '\xFF';  // e_shstrndx beyond the section count
    badNames[0x3F] = '\xFF';

    // Each entry must yield the placeholder: a missing file, non-binary text, an empty file, a
    // bare header, half a file, the three damaged copies, a directory, a device-style path and a
    // relative path.
    const std::u16string kPaths[] = {
        u"C:\\kdx\\missing.dll",
        place("text.dll", "just text"),
        place("empty.dll", ""),
        place("header.dll", self_.substr(0, 40)),
        place("truncated.dll", self_.substr(0, self_.size() / 2)),
        place("renamed.dll", noSection),
        place("table.dll", badTable),
        place("names.dll", badNames),
        u"C:\\kdx",
        u"\\\\?\\usb#not-a-file",
        u"relative.dll",
    };
    for (const std::u16string& path : kPaths)
        EXPECT_EQ(GetFileVersionString(path), kNoVersion) << plat::toUtf8(path);
}

// Opening a FIFO for reading blocks while no writer exists, so this test hangs unless the reader
// avoids waiting on it.
TEST_F(FileVersion, APipeIsNotWaitedOn) {
    const auto fifo = prefix_.driveC() / "kdx" / "pipe.dll";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(GetFileVersionString(u"C:\\kdx\\pipe.dll"), kNoVersion);
}

TEST(WideToNarrowText, KeepsEveryCharacter) {
    EXPECT_EQ(WideToNarrow(u"Telqa Orvandel"), "Telqa Orvandel");
    // The expected bytes are the UTF-8 encodings of each character, so two- and three-byte
    // sequences must come through intact.
    EXPECT_EQ(WideToNarrow(u"Gr\u00FC\u00DFe \u65E5\u672C"),
              "Gr\xC3\xBC\xC3\x9F"
              "e \xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(WideToNarrow(u""), "");
}

}  // namespace
