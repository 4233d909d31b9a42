/*
 * Parses a decimal int from wide text as the header describes, clamping instead of overflowing.
 */
#include "support/wide_to_int.h"

#include <climits>
#include <cstdint>

int WideToInt(std::u16string_view text) noexcept {
    std::size_t i = 0;
    auto isSpace = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    // The magnitude limit is 2147483648 for a negative number so that INT_MIN itself fits; 64-bit
    // arithmetic holds it, e.g. "-2147483649" clamps to INT_MIN.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT_MIN) : INT_MAX;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > limit) {
            value = limit;
            break;
        }
    }
    return static_cast<int>(negative ? -value : value);
}
