/*
 * Parses the settings documents' gamma-table and colour-matrix texts into byte buffers and
 * computes tone-curve entries. Both parsers first normalise white space with CollapseSpaces, then
 * read hex tokens at fixed positions with ReadHexToken. They fill a local table that reaches the
 * caller only after every token has been read.
 */
#include "lld/settings/gamma_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace {

// Turns the given separators into spaces and collapses runs of spaces.
std::u16string CollapseSpaces(std::u16string_view text, bool tabIsSpace) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c == u'\r' || c == u'\n' || (tabIsSpace && c == u'\t')) c = u' ';
        // A CR LF pair becomes one space. A leading separator still leaves one space at the front,
        // which shifts every token and makes the first read fail.
        if (c == u' ' && !out.empty() && out.back() == u' ') continue;
        out.push_back(c);
    }
    return out;
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Reads "0x" and then up to `width` hex digits (at least one) at `at`, as the scanf form "0x%<width>X"
// does, white space before the digits skipped.
bool ReadHexToken(const std::u16string& text, std::size_t at, int width, unsigned& value) {
    if (at + 2 > text.size() || text[at] != u'0' || text[at + 1] != u'x') return false;
    std::size_t i = at + 2;
    // Only spaces are skipped, so in matrix text a TAB after "0x" makes the read fail.
    while (i < text.size() && text[i] == u' ')
        ++i;
    value = 0;
    int read = 0;
    // At most `width` digits are taken: with width 2, "0x1F5" yields 0x1F.
    for (; read < width && i < text.size(); ++read, ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0) break;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return read > 0;
}

}  // namespace

TableTextResult ParseGammaText(std::u16string_view text, bool sixteenBit,
                               std::span<BYTE, kGammaTableSize> out) {
    const std::u16string tokens = CollapseSpaces(text, true);
    // 256 five-character tokens joined by single spaces need 256*5-1 = 1279 characters.
    if (tokens.size() <= 1278) return TableTextResult::WrongLength;
    std::array<BYTE, kGammaTableSize> table{};
    for (std::size_t i = 0; i < 256; ++i) {
        unsigned value = 0;
        if (!ReadHexToken(tokens, 5 * i, 2, value)) return TableTextResult::BadValue;
        if (sixteenBit) {
            table[2 * i] = 0;
            table[2 * i + 1] = static_cast<BYTE>(value);
        } else {
            table[i] = static_cast<BYTE>(value);
        }
    }
    // The whole 512 bytes are copied, so in 8-bit mode bytes 256-511 come out 0.
    std::copy(table.begin(), table.end(), out.begin());
    return TableTextResult::Ok;
}

TableTextResult ParseMatrixText(std::u16string_view text, std::span<BYTE, kMatrixSize> out) {
    const std::u16string tokens = CollapseSpaces(text, false);
    // Nine six-character tokens need 9*6-1 = 53 characters.
    if (tokens.size() < 53) return TableTextResult::WrongLength;
    std::array<BYTE, kMatrixSize> matrix{};
    for (std::size_t i = 0; i < 9; ++i) {
        unsigned value = 0;
        if (!ReadHexToken(tokens, 6 * i, 3, value)) return TableTextResult::BadValue;
        matrix[2 * i] = static_cast<BYTE>(value);
        matrix[2 * i + 1] = static_cast<BYTE>(value >> 8);
    }
    std::copy(matrix.begin(), matrix.end(), out.begin());
    return TableTextResult::Ok;
}

// Brightness moves e toward 0 or 1, contrast bends each half around 0.5, and gamma comes last.
// With v=0, b=192, c=128, g=1.0: d=0.5 gives e=0.5, p=1, k=1 and r=0.5, so the result is 127. With
// c=0 and g=1.0, p becomes 0, k is 1 and every entry flattens to 127.
BYTE ToneCurve(BYTE v, int b, int c, double g) {
    const double d = (b - 128) / 128.0;
    double e = v / 255.0;
    e = d < 0 ? e * (d + 1) : e + (1 - e) * d;
    double p = (c - 128) / 128.0;
    double f = e > 0.5 ? 1 - e : e;
    if (f < 0) f = 0;
    if (p < 0)
        p = p + 1;
    else
        p = p == 1 ? 127 : 1 / (1 - p);
    const double k = std::pow(2 * f, p);
    const double r = e > 0.5 ? 1 - k / 2 : k / 2;
    const double result = std::pow(r, 1 / g) * 255;
    // Parameters outside the documents' ranges can give values past either end, or no number at all.
    if (!(result > 0)) return 0;
    if (result >= 255) return 255;
    return static_cast<BYTE>(result);
}
