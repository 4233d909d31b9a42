#pragma once
#include <string>
#include <string_view>
#include "platform/base/export.h"

// UTF-8 <-> UTF-16 at the edges that want UTF-8 (file names, libraries, the terminal).
// Ill-formed input (a lone surrogate, a bad byte sequence) becomes U+FFFD; nothing is dropped silently.
namespace plat {

PLAT_API std::string toUtf8(std::u16string_view text);
PLAT_API std::u16string toUtf16(std::string_view text);

// The code point that starts at text[at] and how many units it takes: 2 for a surrogate pair, else 1, with
// U+FFFD for a lone surrogate. `at` must lie inside the text.
struct CodePoint {
    char32_t value;
    std::size_t units;
};
PLAT_API CodePoint codePointAt(std::u16string_view text, std::size_t at) noexcept;

// Length of a 0-terminated wide string; 0 for null.
PLAT_API std::size_t wideLength(const char16_t* text) noexcept;

}  // namespace plat
