/*
 * Tests reading the user's nation geo ID from the registry value Control
 * Panel\International\Geo\Nation under HKEY_CURRENT_USER. Each string written to that value is
 * read back through plat::GetUserGeoID, which should give either that number or
 * GEOID_NOT_AVAILABLE. TempPrefix gives the test a registry of its own.
 */
#include "platform/locale/geo_id.h"

#include <gtest/gtest.h>
#include "tests/platform/registry/registry_test_support.h"
#include "tests/testing/temp_prefix.h"

namespace {

TEST(UserGeoId, AnswersTheNationOfTheUsersRegionalSettings) {
    kdx::testing::TempPrefix prefix;
    // The Geo key has not been created yet, so there is nothing to read and no ID is given.
    EXPECT_EQ(plat::GetUserGeoID(plat::GEOCLASS_NATION), plat::GEOID_NOT_AVAILABLE);

    plat::UniqueKey geo;
    ASSERT_EQ(kdx::testing::createKey(plat::HKEY_CURRENT_USER, u"Control Panel\\International\\Geo", geo), 0);
    struct Case {
        const char16_t* text;
        plat::GEOID expected;
    };
    // Only a plain positive decimal that fits is taken as it stands. Zero, a sign, trailing
    // characters, an empty string or a number too large for a GEOID all give GEOID_NOT_AVAILABLE.
    const Case kCases[] = {{u"39", 39},
                           {u"244", 244},
                           {u"0", plat::GEOID_NOT_AVAILABLE},
                           {u"-5", plat::GEOID_NOT_AVAILABLE},
                           {u"12x", plat::GEOID_NOT_AVAILABLE},
                           {u"", plat::GEOID_NOT_AVAILABLE},
                           {u"99999999999", plat::GEOID_NOT_AVAILABLE}};
    for (const Case& c : kCases) {
        ASSERT_EQ(kdx::testing::setString(geo.get(), u"Nation", c.text), 0);
        EXPECT_EQ(plat::GetUserGeoID(plat::GEOCLASS_NATION), c.expected);
    }
    ASSERT_EQ(kdx::testing::setString(geo.get(), u"Nation", u"94"), 0);
    EXPECT_EQ(plat::GetUserGeoID(14), plat::GEOID_NOT_AVAILABLE);  // another class

    // The same number stored as a DWORD rather than as a string is not accepted.
    ASSERT_EQ(kdx::testing::setDword(geo.get(), u"Nation", 94), 0);  // the platform keeps it as text
    EXPECT_EQ(plat::GetUserGeoID(plat::GEOCLASS_NATION), plat::GEOID_NOT_AVAILABLE);
}

}  // namespace
