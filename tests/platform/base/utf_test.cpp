/*
 * Tests the UTF-8/UTF-16 converters and codePointAt. It covers round trips through one- to
 * four-byte sequences, replacing ill-formed input with U+FFFD, and how a surrogate pair or a lone
 * half reads at a given index.
 */
#include "platform/base/utf.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf, RoundTripsEveryPlane) {
    const std::u16string text = u"A\u00e9\u20ac\U0001F600z";
    EXPECT_EQ(plat::toUtf8(text), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
    EXPECT_EQ(plat::toUtf16(plat::toUtf8(text)), text);
}

TEST(Utf, IllFormedInputBecomesReplacementCharacters) {
    struct Case {
        std::string utf8;
        std::u16string expected;
    };
    // Each case yields one U+FFFD per ill-formed byte, so a rejected two-, three- or four-byte
    // sequence becomes that many replacement characters rather than one.
    const Case cases[] = {
        {"\xC3", u"\uFFFD"},                                // truncated sequence
        {"a\x80z", u"a\uFFFDz"},                            // stray continuation byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong encoding
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(plat::toUtf16(c.utf8), c.expected);
    }
    EXPECT_EQ(plat::toUtf8(std::u16string(1, char16_t{0xD800})), "\xEF\xBF\xBD");  // lone surrogate
}

TEST(Utf, CodePointAtTakesASurrogatePairAsOneCharacter) {
    struct Case {
        std::u16string text;
        std::size_t at;
        char32_t value;
        std::size_t units;
    };
    // units is how many UTF-16 code units were read: 2 only for a complete high-then-low pair; a
    // lone half of either kind reads as U+FFFD over 1 unit, so stepping by units still moves
    // forward.
    const Case cases[] = {
        {u"ab", 1, u'b', 1},
        {u"x\U0001F600", 1, 0x1F600, 2},
        {u"\U0001F600", 1, 0xFFFD, 1},                        // the low half on its own
        {std::u16string(1, char16_t{0xD83D}), 0, 0xFFFD, 1},  // a high half at the end
        {std::u16string{char16_t{0xD83D}, u'a'}, 0, 0xFFFD, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at=" << c.at << " units=" << c.text.size());
        const plat::CodePoint cp = plat::codePointAt(c.text, c.at);
        EXPECT_EQ(cp.value, c.value);
        EXPECT_EQ(cp.units, c.units);
    }
}

}  // namespace
