/*
 * Checks the C-locale formatting helpers and the string utilities: growing and bounded formatting,
 * exact list lookup, replacement that counts its changes, and upper-casing that leaves non-ASCII
 * letters alone.
 */
#include "support/string_helpers.h"

#include <gtest/gtest.h>

namespace {

TEST(StringHelpers, FormatsInTheCLocaleIntoGrowingOrBoundedBuffers) {
    EXPECT_EQ(FormatStringC(u"%s=%d %.2f %08X", u"Sleep", 15, 1.5, 0xABCDu), u"Sleep=15 1.50 0000ABCD");

    char16_t buffer[8];
    // A size of 8 fits the five characters plus the terminator, so the number of characters
    // written comes back.
    EXPECT_EQ(SPrintfC(buffer, 8, u"F%dN%d", 1, 12), 5);
    EXPECT_EQ(std::u16string(buffer), u"F1N12");
    EXPECT_EQ(SPrintfC(buffer, 4, u"F%dN%d", 1, 12), -1);  // cut, still terminated
    EXPECT_EQ(std::u16string(buffer), u"F1N");
    EXPECT_EQ(SPrintfC(nullptr, 4, u"x"), -1);
}

TEST(StringHelpers, CompareReplaceAndUpperCase) {
    const std::vector<std::u16string> list{u"KDXHJ_0000_0.exe", u"KDXJ.dll"};
    EXPECT_TRUE(ContainsString(list, u"KDXJ.dll"));
    // Lookup is exact and case-sensitive.
    EXPECT_FALSE(ContainsString(list, u"kdxj.dll"));

    std::u16string name = u"VID_E9D2&PID_04E1&MI_00";
    EXPECT_EQ(ReplaceChar(name, u'&', u'_'), 2);
    EXPECT_EQ(name, u"VID_E9D2_PID_04E1_MI_00");
    EXPECT_EQ(ReplaceChar(name, u'#', u'_'), 0);

    // Only the ASCII letters change; the accented letter, the sharp s and the Cyrillic letter stay
    // as they are.
    EXPECT_EQ(ToUpper(u"vid_e9d2&pid_04e1 \u00e9\u00df\u0431z"), u"VID_E9D2&PID_04E1 \u00e9\u00df\u0431Z");
}

}  // namespace
