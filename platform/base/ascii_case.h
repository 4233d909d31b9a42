#pragma once
#include <algorithm>
#include <string>
#include <string_view>

// Case rules of names the platform compares without case (services, device interface paths, registry
// names): only A-Z and a-z fold, as the names are ASCII in practice and a locale must not change a match.
namespace plat {

constexpr char16_t asciiLower(char16_t c) noexcept {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

constexpr char16_t asciiUpper(char16_t c) noexcept {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

inline std::u16string asciiLowered(std::u16string_view text) {
    std::u16string lowered(text);
    std::ranges::transform(lowered, lowered.begin(), asciiLower);
    return lowered;
}

constexpr bool equalsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) noexcept {
    return std::ranges::equal(a, b, [](char16_t x, char16_t y) { return asciiLower(x) == asciiLower(y); });
}

}  // namespace plat
