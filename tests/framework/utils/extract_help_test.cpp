// ZRNUtils.dll's ExtractHELP, loaded from the build as its callers load it: the help file is copied into
// the folder asked for, and any path that leaves its drive, passes through a link or names nothing copyable
// leaves the whole prefix as it was.
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include "framework/include/zrn_utils.h"
#include "platform/base/utf.h"
#include "platform/files/module.h"
#include "tests/testing/read_file.h"
#include "tests/testing/temp_prefix.h"

namespace {

namespace fs = std::filesystem;
using kdx::testing::readFile;

// Every file and link under `root`, by its path below it: a file's bytes, a link's target.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    // Keys are paths relative to the root, so two snapshots compare equal only when every entry
    // has the same kind and content; all folders share one marker, so only their presence counts.
    std::map<std::string, std::string> all;
    // The iterator does not follow folder links by default, so C:\Out is recorded as a link and
    // the outside folder's contents appear only once, under their own path.
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        const std::string name = e.path().lexically_relative(root).string();
        if (e.is_symlink())
            all[name] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            all[name] = readFile(e.path());
        else
            all[name] = "(folder)";
    }
    return all;
}

// Missing parent folders are made first, so a test can write a file deep below the drive in one
// call; an existing file is truncated.
void write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

class ExtractHelpTest : public testing::Test {
  protected:
    void SetUp() override {
        // The module was loaded by its member initializer before SetUp; an empty handle stops the
        // test here with the loader's error text.
        ASSERT_TRUE(module_) << plat::loadErrorText();
        extract_ = reinterpret_cast<framework::ExtractHELPProc>(
            plat::GetProcAddress(module_.get(), framework::kExtractHelpExport));
        ASSERT_NE(extract_, nullptr);
        // Each test starts from this tree: the help file in C:\Help, an empty destination folder,
        // a file outside the drive, a folder link C:\Out to it and a file link C:\Help\Linked.chm
        // to that file.
        write(c_ / "Help" / "KDX.chm", "the scanner's help");
        fs::create_directories(c_ / "Users" / "Public" / "Help");
        // Outside drive C, and links below it that lead there.
        write(outside_ / "secret.chm", "not the help");
        fs::create_directory_symlink(outside_, c_ / "Out");
        fs::create_symlink(outside_ / "secret.chm", c_ / "Help" / "Linked.chm");
    }
    void extract(const std::u16string& src, const std::u16string& dst) const {
        extract_(src.c_str(), dst.c_str());
    }

    kdx::testing::TempPrefix prefix_;
    // Declared after prefix_, so the prefix exists before its paths are taken; members are built
    // in declaration order.
    fs::path c_ = prefix_.driveC();
    fs::path outside_ = prefix_.root() / "outside";
    // Loaded while the fixture is built, and held for the fixture's whole life.
    plat::UniqueModule module_{plat::LoadLibraryW(plat::toUtf16(ZRN_UTILS_MODULE).c_str())};
    framework::ExtractHELPProc extract_ = nullptr;
};

TEST_F(ExtractHelpTest, CopiesTheHelpFileIntoTheFolderAndNothingElse) {
    struct Case {
        const char16_t* src;
        const char16_t* dst;
        const char* copy;  // where the copy is, below drive C
    };
    // The second case mixes a lower-case drive, forward slashes, '.' and '..' segments, a doubled
    // separator and a trailing one, yet must land in the same folder as the first.
    const Case kCases[] = {
        {u"C:\\Help\\KDX.chm", u"C:\\Users\\Public\\Help", "Users/Public/Help/KDX.chm"},
        {u"c:/Help/./x/../KDX.chm", u"C:\\Users\\\\Public\\Help\\", "Users/Public/Help/KDX.chm"},
        {u"C:\\Help\\KDX.chm", u"C:\\", "KDX.chm"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(plat::toUtf8(c.src) + " -> " + plat::toUtf8(c.dst));
        // The expected tree is the current one plus a single entry, the copy, keyed below the
        // drive_c folder of the prefix root and holding the help's bytes.
        auto expected = snapshot(prefix_.root());
        expected[(fs::path("drive_c") / c.copy).string()] = "the scanner's help";
        extract(c.src, c.dst);
        EXPECT_EQ(snapshot(prefix_.root()), expected);
        // Removing the copy restores the starting tree, so each case's expected snapshot holds no
        // file from the case before.
        fs::remove(c_ / c.copy);
    }
}

TEST_F(ExtractHelpTest, AFileOfThatNameIsReplacedAndALinkThereIsNotFollowed) {
    // A plain file already at the target must end up with the help's bytes.
    write(c_ / "Users" / "Public" / "Help" / "KDX.chm", "an older help");
    extract(u"C:\\Help\\KDX.chm", u"C:\\Users\\Public\\Help");
    EXPECT_EQ(readFile(c_ / "Users" / "Public" / "Help" / "KDX.chm"), "the scanner's help");

    fs::remove(c_ / "Users" / "Public" / "Help" / "KDX.chm");
    // A link at the target leading out of the drive must itself be replaced, and the file it
    // points to must keep its bytes.
    fs::create_symlink(outside_ / "secret.chm", c_ / "Users" / "Public" / "Help" / "KDX.chm");
    extract(u"C:\\Help\\KDX.chm", u"C:\\Users\\Public\\Help");
    EXPECT_FALSE(fs::is_symlink(c_ / "Users" / "Public" / "Help" / "KDX.chm"));
    EXPECT_EQ(readFile(c_ / "Users" / "Public" / "Help" / "KDX.chm"), "the scanner's help");
    EXPECT_EQ(readFile(outside_ / "secret.chm"), "not the help");

    // Into its own folder: the file keeps its bytes.
    extract(u"C:\\Help\\KDX.chm", u"C:\\Help");
    // Copying a file onto itself must not empty it.
    EXPECT_EQ(readFile(c_ / "Help" / "KDX.chm"), "the scanner's help");
}

TEST_F(ExtractHelpTest, APathThatLeavesItsDriveOrNamesNothingCopyableChangesNothing) {
    struct Case {
        const char* what;
        const char16_t* src;
        const char16_t* dst;
    };
    // Destinations and sources that leave the drive by '..', pass through a link, are missing, are
    // not absolute drive paths or name a folder or the drive, plus the empty pair.
    const Case kCases[] = {
        {"folder above the drive", u"C:\\Help\\KDX.chm", u"C:\\..\\outside"},
        {"folder above the drive, deeper", u"C:\\Help\\KDX.chm", u"C:\\Users\\..\\..\\outside"},
        {"folder through a link", u"C:\\Help\\KDX.chm", u"C:\\Out"},
        {"missing folder", u"C:\\Help\\KDX.chm", u"C:\\Users\\Public\\Nowhere"},
        {"folder not a drive path", u"C:\\Help\\KDX.chm", u"Users\\Public\\Help"},
        {"source above the drive", u"C:\\..\\outside\\secret.chm", u"C:\\Users\\Public\\Help"},
        {"source a link", u"C:\\Help\\Linked.chm", u"C:\\Users\\Public\\Help"},
        {"source through a linked folder", u"C:\\Out\\secret.chm", u"C:\\Users\\Public\\Help"},
        {"source missing", u"C:\\Help\\None.chm", u"C:\\Users\\Public\\Help"},
        {"source a folder", u"C:\\Help", u"C:\\Users\\Public\\Help"},
        {"source the drive", u"C:\\", u"C:\\Users\\Public\\Help"},
        {"source relative to the drive", u"C:Help\\KDX.chm", u"C:\\Users\\Public\\Help"},
        {"source a share", u"\\\\server\\share\\KDX.chm", u"C:\\Users\\Public\\Help"},
        {"source native", u"/etc/hostname", u"C:\\Users\\Public\\Help"},
        {"empty", u"", u""},
    };
    // One snapshot serves every case, since none may change anything.
    const auto before = snapshot(prefix_.root());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        extract(c.src, c.dst);
        EXPECT_EQ(snapshot(prefix_.root()), before);
    }
    // Null pointers go to the export directly, since extract() needs strings to call c_str on.
    extract_(nullptr, u"C:\\Users\\Public\\Help");
    extract_(u"C:\\Help\\KDX.chm", nullptr);
    EXPECT_EQ(snapshot(prefix_.root()), before);
}

}  // namespace
