/*
 * Small helpers over u16string: a bounded copy into a caller's buffer, an exact-match search, a
 * character replacement and ASCII upper-casing.
 */
#include "support/string_helpers.h"

#include <algorithm>

int CopyFormattedC(char16_t* buffer, std::size_t count, const std::u16string& text) {
    if (!buffer || count == 0) return -1;
    // Leaves room for the terminator: with count 4 and "hello", "hel" is copied and terminated,
    // and -1 is returned because the text was cut.
    const std::size_t copied = std::min(text.size(), count - 1);
    text.copy(buffer, copied);
    buffer[copied] = 0;
    return copied == text.size() ? static_cast<int>(copied) : -1;
}

bool ContainsString(const std::vector<std::u16string>& list, const std::u16string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

int ReplaceChar(std::u16string& text, char16_t from, char16_t to) {
    int replaced = 0;
    for (char16_t& c : text)
        if (c == from) {
            c = to;
            ++replaced;
        }
    return replaced;
}

std::u16string ToUpper(const std::u16string& text) {
    std::u16string upper = text;
    for (char16_t& c : upper)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
    return upper;
}
