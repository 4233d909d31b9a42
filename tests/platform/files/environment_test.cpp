/*
 * Checks the platform's environment variables: names match without regard to case, the platform's
 * PATH is kept apart from the process's real PATH and passed to children as KDX_PATH, and
 * GetEnvironmentVariableW reports sizes, missing names, empty values and invalid names the way the
 * platform does.
 */
#include "platform/files/environment.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include "platform/base/last_error.h"
#include "tests/testing/error_names.h"

namespace {

using namespace plat;

std::u16string get(const char16_t* name) {
    char16_t buffer[256];
    const DWORD length = GetEnvironmentVariableW(name, buffer, 256);
    // A zero length covers a missing variable and an empty value alike.
    return length ? std::u16string(buffer, length) : u"<missing>";
}

TEST(Environment, NamesAreCaseInsensitiveAndPathIsKeptApartFromTheRealPath) {
    const std::string realPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ASSERT_TRUE(SetEnvironmentVariableW(u"Path", u"C:\\Windows\\System32;C:\\Windows"));
    // Because names ignore case, this replaces the "Path" value set just before instead of adding
    // a second variable.
    ASSERT_TRUE(SetEnvironmentVariableW(u"PATH", u"C:\\Maker\\;C:\\Windows"));
    EXPECT_EQ(get(u"path"), u"C:\\Maker\\;C:\\Windows");
    EXPECT_EQ(std::getenv("PATH") ? std::getenv("PATH") : "", realPath);  // never changed

    bool carried = false;
    // The child's environment carries the platform's PATH under KDX_PATH, and no entry starts with
    // "Path=".
    for (const std::string& entry : environmentForChild()) {
        if (entry == "KDX_PATH=C:\\Maker\\;C:\\Windows") carried = true;
        EXPECT_NE(entry.rfind("Path=", 0), 0u) << entry;
    }
    EXPECT_TRUE(carried);
}

TEST(Environment, SizesDeletionAndBadNamesFollowThePlatform) {
    ASSERT_TRUE(SetEnvironmentVariableW(u"Brantomel2010", u"true"));
    char16_t small[4];
    // "true" needs 5 units with its NUL, so a 4-unit buffer gets the needed size, 5; a 5-unit
    // buffer gets the length without the NUL, 4.
    EXPECT_EQ(GetEnvironmentVariableW(u"BRANTOMEL2010", small, 4), 5u);  // needed, with the terminator
    char16_t fits[5];
    EXPECT_EQ(GetEnvironmentVariableW(u"brantomel2010", fits, 5), 4u);
    EXPECT_EQ(std::u16string(fits), u"true");

    ASSERT_TRUE(SetEnvironmentVariableW(u"Brantomel2010", nullptr));
    EXPECT_EQ(GetEnvironmentVariableW(u"Brantomel2010", fits, 5), 0u);
    EXPECT_THAT(GetLastError(), kdx::testing::IsError(ERROR_ENVVAR_NOT_FOUND));

    ASSERT_TRUE(SetEnvironmentVariableW(u"KdxEmpty", u""));
    EXPECT_EQ(GetEnvironmentVariableW(u"KdxEmpty", fits, 5), 0u);
    // Unlike a missing name, an empty value returns 0 with ERROR_SUCCESS, which is how a caller
    // tells the two apart.
    EXPECT_THAT(GetLastError(), kdx::testing::IsError(plat::ERROR_SUCCESS));

    // A name containing '=' is refused; so is an empty name.
    EXPECT_FALSE(SetEnvironmentVariableW(u"A=B", u"x"));
    EXPECT_THAT(GetLastError(), kdx::testing::IsError(plat::ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(SetEnvironmentVariableW(u"", u"x"));
}

}  // namespace
