#include "platform/files/prefix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

mode_t modeOf(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A prefix is its account's alone: made owner-only, an existing one of the account closed to others, and
// one another account owns or could have written in refused, left as it was.
TEST(Prefix, BelongsToItsAccountAlone) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kdx-prefix-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path parent = pattern;
    struct Case {
        const char* what;
        mode_t mode;      // 0: no folder yet
        bool otherOwner;  // owned by another account
        int expected;
        mode_t after;  // the prefix's mode afterwards
    };
    const Case cases[] = {
        {"fresh", 0, false, 0, 0700},
        {"made by mkdir -p", 0755, false, 0, 0700},
        {"owner-only", 0700, false, 0, 0700},
        {"writable by its group", 0770, false, EACCES, 0770},
        {"writable by everyone", 0777, false, EACCES, 0777},
        {"sticky and shared", 01777, false, EACCES, 01777},
        {"another account's", 0700, true, EACCES, 0700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path root = parent / c.what;
        if (c.mode != 0) {
            ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(root.c_str(), c.mode), 0);
        }
        if (c.otherOwner) {
            if (::geteuid() != 0) {
                std::filesystem::remove_all(root);
                continue;  // only root can give a folder to another account
            }
            ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
        }
        EXPECT_EQ(plat::createPrefix(root), c.expected);
        EXPECT_EQ(modeOf(root), c.after);
        EXPECT_EQ(std::filesystem::exists(root / "drive_c"), c.expected == 0);
    }
    std::filesystem::remove_all(parent);
}

}  // namespace
