/*
 * Converts between UTF-8 and UTF-16, copying runs of ASCII straight across and decoding the rest
 * one code point at a time. toUtf8 and toUtf16 alternate copyAsciiRun with a decode step, so each
 * loop pass handles one ASCII run and then one non-ASCII code point. Every ill-formed unit or byte
 * becomes U+FFFD through the shared append helpers.
 */
#include "platform/base/utf.h"

#include <type_traits>

namespace plat {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Copies the run of ASCII units that starts at `from` as it is and gives where the run ends. Most of the
// suite's text is ASCII (markup, paths, names), and unit by unit decoding and appending costs several
// times more than this copy.
template <class Out, class Char>
std::size_t copyAsciiRun(Out& out, std::basic_string_view<Char> text, std::size_t from) {
    using Unit = std::make_unsigned_t<Char>;
    std::size_t end = from;
    while (end < text.size() && static_cast<Unit>(text[end]) < 0x80)
        ++end;
    const std::size_t at = out.size();
    // Grows the output once by the whole run and writes by index, rather than appending unit by
    // unit.
    out.resize(at + (end - from));
    for (std::size_t i = from; i < end; ++i)
        out[at + (i - from)] = static_cast<typename Out::value_type>(text[i]);
    return end;
}

// A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
// = 0x1F600 in 2 units; a surrogate without its partner, at the end or not, gives U+FFFD in 1
// unit.
CodePoint decodeAt(std::u16string_view text, std::size_t at) noexcept {
    const char32_t c = text[at];
    if (c >= 0xD800 && c <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
        text[at + 1] <= 0xDFFF)
        return {0x10000 + ((c - 0xD800) << 10) + (text[at + 1] - 0xDC00), 2};
    if (c >= 0xD800 && c <= 0xDFFF) return {kReplacement, 1};
    return {c, 1};
}

// Callers pass only values up to 0x10FFFF; 0x20AC takes the three-byte branch and becomes E2 82
// AC.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

}  // namespace

std::string toUtf8(std::u16string_view text) {
    std::string out;
    // One byte per unit is enough only when the text is all ASCII; other text grows the string
    // further.
    out.reserve(text.size());
    for (std::size_t i = copyAsciiRun(out, text, 0); i < text.size(); i = copyAsciiRun(out, text, i)) {
        const CodePoint c = decodeAt(text, i);
        appendUtf8(out, c.value);
        i += c.units;
    }
    return out;
}

CodePoint codePointAt(std::u16string_view text, std::size_t at) noexcept {
    return decodeAt(text, at);
}

std::u16string toUtf16(std::string_view text) {
    static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while ((i = copyAsciiRun(out, text, i)) < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many continuation bytes follow; a stray continuation byte, or
        // 0xF8 and above, gives 0 and so fails below.
        const int extra = (lead & 0xE0) == 0xC0   ? 1
                          : (lead & 0xF0) == 0xE0 ? 2
                          : (lead & 0xF8) == 0xF0 ? 3
                                                  : 0;
        char32_t cp = lead & (0x3F >> extra);
        // All `extra` continuation bytes must lie inside the text; a truncated E2 82 at the end
        // fails here, and since only the lead is skipped, the 82 then fails on its own, giving two
        // replacements.
        bool good = extra > 0 && i + extra < text.size();
        for (int k = 1; good && k <= extra; ++k) {
            const auto cont = static_cast<unsigned char>(text[i + k]);
            good = (cont & 0xC0) == 0x80;
            cp = (cp << 6) | (cont & 0x3F);
        }
        // kMinimum rejects overlong forms: C0 80 decodes to 0, below 0x80, so it is replaced; E2
        // 82 AC builds 0x20AC, which passes.
        good = good && cp >= kMinimum[extra] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!good) {
            // One replacement per bad lead byte; the scan resumes at the next byte.
            appendUtf16(out, kReplacement);
            ++i;
            continue;
        }
        appendUtf16(out, cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

std::size_t wideLength(const char16_t* text) noexcept {
    if (!text) return 0;
    std::size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

}  // namespace plat
