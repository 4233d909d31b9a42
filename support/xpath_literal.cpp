/*
 * Builds an XPath literal for any text: double quotes when none occur, else single quotes, else a
 * concat of pieces. For example, a"b'c gives concat("a", '"', "b'c").
 */
#include "support/xpath_literal.h"

std::u16string XPathLiteral(std::u16string_view value) {
    if (value.find(u'"') == std::u16string_view::npos) return u"\"" + std::u16string(value) + u"\"";
    if (value.find(u'\'') == std::u16string_view::npos) return u"'" + std::u16string(value) + u"'";
    std::u16string out = u"concat(";
    std::size_t start = 0;
    bool first = true;
    while (start <= value.size()) {
        const std::size_t quote = value.find(u'"', start);
        const std::size_t end = quote == std::u16string_view::npos ? value.size() : quote;
        // Empty pieces are skipped, so adjacent quotes each become their own '"' argument.
        if (end > start) {
            if (!first) out += u", ";
            out += u"\"" + std::u16string(value.substr(start, end - start)) + u"\"";
            first = false;
        }
        if (quote == std::u16string_view::npos) break;
        if (!first) out += u", ";
        out += u"'\"'";
        first = false;
        start = quote + 1;
    }
    out += u")";
    return out;
}
