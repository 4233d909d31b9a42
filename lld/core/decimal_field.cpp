/*
 * Scans a wide format text by position, either as one signed decimal field or as an exact literal;
 * each moves the caller's position only when it matches.
 */
#include "lld/core/decimal_field.h"

#include "support/wide_to_int.h"

std::optional<int> ScanDecimalField(std::u16string_view text, std::size_t& pos) {
    std::size_t i = pos;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
    const std::size_t digits = i;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
        ++i;
    if (i == digits) return std::nullopt;
    // The text handed over starts at the old pos, so skipped white space and the sign go with the
    // digits: for "  -12x" at 0, "  -12" is passed and pos becomes 5.
    const int value = WideToInt(text.substr(pos, i - pos));
    pos = i;
    return value;
}

bool ScanLiteral(std::u16string_view text, std::size_t& pos, std::u16string_view literal) {
    if (text.substr(pos, literal.size()) != literal) return false;
    pos += literal.size();
    return true;
}
