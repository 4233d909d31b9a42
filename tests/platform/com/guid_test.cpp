/*
 * Tests the GUID text forms: formatting to the braced upper-case registry form, parsing that
 * accepts either case with or without braces, and CLSIDFromString, which needs the braces.
 */
#include "platform/com/guid.h"

#include <gtest/gtest.h>

namespace {

constexpr plat::GUID kStillImage{
    0x6BDD1FC6, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};

TEST(Guid, FormatsInRegistryForm) {
    EXPECT_EQ(plat::guidToString(kStillImage), u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}");
    char16_t buffer[39];
    // The braced form is 38 characters plus a terminator, so a 39-unit buffer gets 39 back,
    // counting the terminator, while a 38-unit buffer gets 0.
    EXPECT_EQ(plat::StringFromGUID2(kStillImage, buffer, 39), 39);
    EXPECT_EQ(std::u16string(buffer), u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}");
    EXPECT_EQ(plat::StringFromGUID2(kStillImage, buffer, 38), 0);
}

TEST(Guid, ParsesEitherCaseWithOrWithoutBraces) {
    for (const char16_t* text :
         {u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}", u"{6bdd1fc6-810f-11d0-bec7-08002be2092f}",
          u"6BDD1FC6-810F-11D0-BEC7-08002BE2092F"}) {
        SCOPED_TRACE(testing::Message() << plat::guidToString(kStillImage).size());
        const auto parsed = plat::parseGuid(text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, kStillImage);
    }
}

TEST(Guid, RejectsMalformedText) {
    // These are rejected: empty text, an unmatched brace, a non-hex digit, a wrong separator, and
    // parentheses in place of braces.
    for (const char16_t* text :
         {u"", u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F", u"6BDD1FC6-810F-11D0-BEC7-08002BE2092G",
          u"{6BDD1FC6+810F-11D0-BEC7-08002BE2092F}", u"(6BDD1FC6-810F-11D0-BEC7-08002BE2092F)"}) {
        EXPECT_FALSE(plat::parseGuid(text).has_value());
    }
    plat::CLSID id = kStillImage;
    // CLSIDFromString refuses the brace-less form that parseGuid accepts, and it sets the output
    // to GUID_NULL on failure.
    EXPECT_EQ(plat::CLSIDFromString(u"6BDD1FC6-810F-11D0-BEC7-08002BE2092F", &id), plat::E_INVALIDARG);
    EXPECT_EQ(id, plat::GUID_NULL);
    EXPECT_EQ(plat::CLSIDFromString(nullptr, &id), plat::E_INVALIDARG);
    EXPECT_EQ(plat::CLSIDFromString(u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}", &id), plat::S_OK);
    EXPECT_EQ(id, kStillImage);
}

}  // namespace
