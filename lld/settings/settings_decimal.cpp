/*
 * Converts between decimal text and signed 64-bit counts of micro-units, and works out how many
 * decimals a value needs. ParseDecimalMicro collects at most 40 significant digits and a
 * power-of-ten scale that starts at 6. It adds the exponent to that scale, cuts any digits below
 * one micro-unit, and accumulates the rest as a non-positive number that saturates instead of
 * overflowing. DecimalPlaces and FormatDecimalMicro use the same units. The functions keep no
 * state.
 */
#include "lld/settings/settings_decimal.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

char16_t lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool startsWithWord(std::u16string_view text, std::u16string_view word) {
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(text[i]) != word[i]) return false;
    return true;
}

bool isSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

}  // namespace

std::int64_t ParseDecimalMicro(std::u16string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    // The sign is read before the nan/inf test, so "-inf" saturates low. "infinity" matches
    // because only the "inf" prefix is compared.
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    const std::u16string_view rest = text.substr(i);
    if (startsWithWord(rest, u"nan")) return kMin;
    if (startsWithWord(rest, u"inf")) return negative ? kMin : kMax;

    // Significant digits (leading zeros dropped) and the power of ten that scales them.
    std::u16string digits;
    std::int64_t scale = 6;  // micro-units
    bool anyDigit = false;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        anyDigit = true;
        if (!digits.empty() || text[i] != u'0') digits.push_back(text[i]);
        // A 41st significant integer digit is dropped and counted in the scale instead. "1"
        // followed by 50 zeros keeps 40 digits and a scale of 17, and later saturates.
        if (digits.size() > 40) {  // far beyond the range: keep only the magnitude
            digits.pop_back();
            ++scale;
        }
    }
    if (i < text.size() && text[i] == u'.') {
        for (++i; i < text.size() && isDigit(text[i]); ++i) {
            anyDigit = true;
            // Each kept fraction digit lowers the scale by one. Zeros before the first significant
            // digit lower it without being kept, and digits past the 40th are ignored. For "12.5"
            // the digits are "125" with scale 5, giving 12500000.
            if (digits.size() < 40 && (!digits.empty() || text[i] != u'0')) {
                digits.push_back(text[i]);
                --scale;
            } else if (digits.empty()) {
                --scale;
            }
        }
    }
    // A text with no digit on either side of the point, such as "-." or "e5", is 0 before any
    // exponent is read.
    if (!anyDigit) return 0;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        std::size_t j = i + 1;
        bool expNegative = false;
        if (j < text.size() && (text[j] == u'+' || text[j] == u'-')) expNegative = text[j++] == u'-';
        // The exponent counts only when a digit follows "e" and its sign, so "1e+" reads as
        // 1000000.
        if (j < text.size() && isDigit(text[j])) {
            std::int64_t exponent = 0;
            for (; j < text.size() && isDigit(text[j]); ++j)
                exponent = std::min<std::int64_t>(exponent * 10 + (text[j] - u'0'), 100000);
            scale += expNegative ? -exponent : exponent;
        }
    }
    // Only zeros were seen, as in "000.000", so the exponent cannot matter.
    if (digits.empty()) return 0;
    if (scale < 0) {  // truncate the digits below one micro-unit
        // "0.0000005" leaves digits "5" at scale -1: every digit lies below one micro-unit, so the
        // result is 0. Otherwise the last -scale digits are cut, which truncates toward zero for
        // either sign.
        if (static_cast<std::int64_t>(digits.size()) <= -scale) return 0;
        digits.resize(digits.size() - static_cast<std::size_t>(-scale));
        scale = 0;
    }
    // Accumulate as a non-positive number, so the smallest value fits too.
    std::int64_t value = 0;
    // kMin as the negative limit lets the smallest value be exact. -kMax as the positive limit
    // keeps the final negation from overflowing.
    const std::int64_t limit = negative ? kMin : -kMax;
    auto push = [&](int digit) {
        // value*10 - digit stays at or above limit exactly when value is at least (limit + digit)
        // / 10. That division truncates toward zero, which rounds this negative quotient up to the
        // integer bound. Past the bound, the sign's saturated value is returned.
        if (value < (limit + digit) / 10) return false;
        value = value * 10 - digit;
        return true;
    };
    for (char16_t c : digits)
        if (!push(c - u'0')) return negative ? kMin : kMax;
    for (std::int64_t s = 0; s < scale; ++s)
        if (!push(0)) return negative ? kMin : kMax;
    return negative ? value : -value;
}

int DecimalPlaces(std::int64_t micro) noexcept {
    // % keeps the sign of micro, so a negative value counts the same places as its magnitude.
    std::int64_t fraction = micro % kMicroUnitsPerUnit;
    if (fraction == 0) return 6;
    int places = 6;
    // For 0.25 (fraction 250000) four trailing zeros are stripped, giving 2.
    while (fraction % 10 == 0) {
        fraction /= 10;
        --places;
    }
    return places;
}

std::u16string FormatDecimalMicro(std::int64_t micro, bool whole, int decimals) {
    const bool negative = micro < 0;
    // The magnitude as unsigned, so the smallest value has one too.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(micro) : static_cast<std::uint64_t>(micro);
    std::uint64_t units = magnitude / kMicroUnitsPerUnit;
    const std::uint64_t fraction = magnitude % kMicroUnitsPerUnit;
    std::u16string digits;  // the fraction digits, without the point
    // A whole result prints only the truncated whole part, with no rounding.
    if (!whole) {
        decimals = std::clamp(decimals, 0, 6);
        std::uint64_t divisor = 1, full = 1;
        for (int d = decimals; d < 6; ++d)
            divisor *= 10;
        for (int d = 0; d < decimals; ++d)
            full *= 10;
        std::uint64_t kept = fraction / divisor;
        // Rounding uses the magnitude, so halves go away from zero. With 1999999 and 2 decimals,
        // divisor is 10000 and full is 100. kept is 99, the remainder 9999 raises it to 100, and
        // that carries into units 2, printing "2.00".
        if (divisor > 1 && (fraction % divisor) * 2 >= divisor) ++kept;
        if (kept >= full) {  // rounding carried into the units
            kept -= full;
            ++units;
        }
        for (int d = 0; d < decimals; ++d, kept /= 10)
            digits.insert(digits.begin(), u'0' + kept % 10);
    }
    std::u16string text;
    do {
        text.insert(text.begin(), static_cast<char16_t>(u'0' + units % 10));
        units /= 10;
    } while (units);
    // A negative value that prints as all zeros, such as -400 micro-units with 2 decimals, gets no
    // minus sign.
    const bool nonZero = text != u"0" || digits.find_first_not_of(u'0') != std::u16string::npos;
    if (negative && nonZero) text.insert(text.begin(), u'-');
    // With 0 decimals the text ends in a bare point, such as "3.".
    if (!whole) text += u"." + digits;
    return text;
}
