/*
 * Turns key and value names into the form the store compares and the form it keeps, and splits
 * sub-key paths into names. The comparison form comes from per-unit upper-casing.
 */
#include "platform/registry/key_name.h"

#include "platform/base/win32_error.h"
#include "platform/files/text_encoding.h"

namespace plat::detail {
namespace {

char16_t upperUnit(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
    if (c < 0xE0) return c;
    // 0xE0 to 0xFE move down by 0x20 (0xE4 becomes 0xC4); 0xFF is left as it is.
    if (c <= 0xFE) return c == 0xF7 ? c : static_cast<char16_t>(c - 0x20);  // Latin-1, not the division sign
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);  // Greek
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);                // Cyrillic
    // This second Cyrillic block sits 0x50 above its capitals, so 0x451 becomes 0x401.
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
    return c;
}

}  // namespace

std::string foldName(std::u16string_view name) {
    std::string out;
    out.reserve(name.size() * 2);
    for (char16_t c : name) {
        const char16_t u = upperUnit(c);
        out.push_back(static_cast<char>(u >> 8));
        out.push_back(static_cast<char>(u & 0xFF));
    }
    return out;
}

std::string nameBytes(std::u16string_view name) {
    return toUtf16LeBytes(name);
}

std::u16string nameFromBytes(std::string_view bytes) {
    return fromUtf16LeBytes(bytes);
}

DWORD splitKeyPath(std::u16string_view path, std::vector<std::u16string>& names) {
    names.clear();
    if (path.starts_with(u'\\')) return ERROR_BAD_PATHNAME;
    while (!path.empty()) {
        const std::size_t cut = path.find(u'\\');
        const std::u16string_view part = path.substr(0, cut);
        path = cut == std::u16string_view::npos ? std::u16string_view() : path.substr(cut + 1);
        if (part.empty()) continue;
        if (part.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
        names.emplace_back(part);
    }
    return ERROR_SUCCESS;
}

}  // namespace plat::detail
