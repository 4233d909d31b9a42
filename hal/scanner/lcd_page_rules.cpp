/*
 * Helpers for building the LCD pages. They count frames for scrolling, map locale names, locale
 * values and LANGIDs onto page languages, match paper sizes, and reshape text and installer
 * product codes. Only LcdLanguageIndex and LcdPaperIndex consult the language and paper tables.
 */
#include "hal/scanner/lcd_page_rules.h"

#include <algorithm>
#include <cstdint>
#include "hal/scanner/lcd_language.h"
#include "hal/scanner/lcd_page_tables.h"

namespace {

constexpr int kLanguageCount = 11;

char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool IsHexDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Within 1 mm, from thousandths of an inch, as the device's own tables round.
bool NearMillimetres(plat::DWORD dwThousandths, plat::DWORD dwMillimetres) {
    // Truncates: 8500 thousandths gives 8500*254/10000 = 215 mm, and a difference of -1, 0 or 1
    // matches. The 64-bit product cannot overflow.
    const std::int64_t mm = static_cast<std::int64_t>(dwThousandths) * 254 / 10000;
    const std::int64_t diff = mm - static_cast<std::int64_t>(dwMillimetres);
    return diff > -2 && diff < 2;
}

}  // namespace

int LcdFrameCount(plat::LONG nWidest) {
    // Widths up to 128 give q = 0 and one frame. 129 gives q = 1 and 5 frames, 200 gives q = 8 and
    // 12 frames, and 1079 or wider is capped at 100.
    const plat::LONG q = (std::max<plat::LONG>(nWidest, 128) - 119) / 10;
    if (q == 0) return 1;
    return static_cast<int>(std::min<plat::LONG>(q + 4, 100));
}

int LcdLanguageIndex(plat::WORD wLangId) {
    for (int index = 0; index < kLanguageCount; ++index) {
        const plat::WORD entry = LcdLanguageToLangId(index);
        // The low byte is the primary language. For low byte 4 the whole LANGID must match,
        // because 2052 and 1028 share it; 2057, for example, matches 1033 and gives index 2.
        if ((entry & 0xFF) != (wLangId & 0xFF)) continue;
        if ((wLangId & 0xFF) == 4 && entry != wLangId) continue;
        return index;
    }
    return kDefaultLcdLanguage;
}

plat::WORD LangIdFromLocaleName(std::u16string_view strLocaleName, ChineseRegionSpelling spelling) {
    std::u16string name(strLocaleName);
    // Lowered first, so "DE_de" and "de_DE" are treated alike.
    std::transform(name.begin(), name.end(), name.begin(), Lower);
    const std::u16string_view lower = name;
    struct Prefix {
        std::u16string_view Text;
        plat::WORD LangId;
    };
    constexpr Prefix kPrefixes[] = {{u"pt", 1046}, {u"ru", 1049}, {u"fr", 1036}, {u"it", 1040},
                                    {u"de", 1031}, {u"es", 1034}, {u"ko", 1042}};
    for (const Prefix& prefix : kPrefixes)
        if (lower.starts_with(prefix.Text)) return prefix.LangId;
    if (lower.starts_with(u"zh")) {
        // Locale names of this platform spell the region with a hyphen as well as an underscore; a client's
        // language name for the LCD takes only the underscore.
        if (lower.starts_with(u"zh_cn") || lower.starts_with(u"zh_sg")) return 2052;
        if (spelling == ChineseRegionSpelling::UnderscoreOrHyphen &&
            (lower.starts_with(u"zh-cn") || lower.starts_with(u"zh-sg")))
            return 2052;
        // Any other Chinese name, such as "zh_TW" or "zh" alone, gives 1028.
        return 1028;
    }
    if (lower.starts_with(u"tr")) return 1055;
    // Anything unmatched, the empty name included, gives 1033.
    return 1033;
}

plat::WORD LangIdFromLocale(std::u16string_view strLocale) {
    std::uint32_t value = 0;
    std::size_t at = 0;
    // Skips leading spaces and tabs and then an optional 0x; parsing stops at the first non-hex
    // character, so "0x0409 " gives 0x409 and "xyz" gives 0.
    while (at < strLocale.size() && (strLocale[at] == u' ' || strLocale[at] == u'\t'))
        ++at;
    if (strLocale.substr(at, 2) == u"0x" || strLocale.substr(at, 2) == u"0X") at += 2;
    for (; at < strLocale.size() && IsHexDigit(strLocale[at]); ++at) {
        const char16_t c = Lower(strLocale[at]);
        value = value * 16 + static_cast<std::uint32_t>(c <= u'9' ? c - u'0' : c - u'a' + 10);
    }
    // Long inputs wrap, but the low 16 bits are always the last four digits read.
    return static_cast<plat::WORD>(value & 0xFFFF);
}

int LcdPaperIndex(plat::DWORD dwWidth, plat::DWORD dwHeight) {
    const auto sizes = LcdPaperSizes();
    for (int index = 0; index < kLcdPaperSizeCount; ++index) {
        const LcdPaperSize& size = sizes[static_cast<std::size_t>(index)];
        const bool match =
            size.Millimetres ? NearMillimetres(dwWidth, size.Width) && NearMillimetres(dwHeight, size.Height)
                             : dwWidth == size.Width && dwHeight == size.Height;
        // The first match wins, so when two entries both fit, the lower index is returned.
        if (match) return index;
    }
    return kLcdCustomPaper;
}

std::u16string DoubleBackslashes(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        out += c;
        // For example, a\b becomes a\\b.
        if (c == u'\\') out += c;
    }
    return out;
}

std::u16string LinkDestination(std::u16string_view strLink) {
    const std::size_t open = strLink.rfind(u'{');
    if (open == std::u16string_view::npos) return u"?";
    std::u16string_view inside = strLink.substr(open + 1);
    // The last character is taken off as the closing brace, so "x{a}{b}" gives "b" and "{}" gives
    // an empty string.
    if (!inside.empty()) inside.remove_suffix(1);
    return std::u16string(inside);
}

std::optional<std::u16string> UnpackProductCode(std::u16string_view strPacked) {
    // Anything but exactly 32 hex digits gives none.
    if (strPacked.size() != 32 || !std::all_of(strPacked.begin(), strPacked.end(), IsHexDigit))
        return std::nullopt;
    const auto reversed = [&](std::size_t at, std::size_t length) {
        std::u16string part(strPacked.substr(at, length));
        std::reverse(part.begin(), part.end());
        return part;
    };
    // Digits 0-7, 8-11 and 12-15 come back reversed as the first three groups, so a packed start
    // of 01234567 becomes {76543210.
    std::u16string out = u"{" + reversed(0, 8) + u"-" + reversed(8, 4) + u"-" + reversed(12, 4) + u"-";
    for (std::size_t at = 16; at < 32; at += 2) {
        // Each of the eight pairs from 16 is swapped, with a hyphen before the pair at 20, which
        // yields the 4-12 tail.
        if (at == 20) out += u'-';
        out += reversed(at, 2);
    }
    return out + u"}";
}
