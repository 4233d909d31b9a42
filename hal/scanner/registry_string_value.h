#pragma once
#include <algorithm>
#include <array>
#include <string>
#include "platform/registry/registry.h"
#include "platform/registry/unique_key.h"

// The registry's string values as the scanner object reads them, with a bound on their size.

// A string value of at most `buffer.size()` characters; `terminated` demands that its data end in a zero.
// Nothing when the value is missing, longer, of another type, or unterminated where that is demanded.
template <std::size_t N>
inline bool ReadStringValue(plat::HKEY root, const char16_t* subKey, plat::REGSAM view, const char16_t* name,
                            bool terminated, std::u16string& value) {
    plat::UniqueKey key;
    if (plat::RegOpenKeyExW(root, subKey, 0, plat::KEY_READ | view, key.out()) != 0) return false;
    std::array<char16_t, N> buffer{};
    plat::DWORD type = 0;
    plat::DWORD size = sizeof buffer;
    if (plat::RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<plat::BYTE*>(buffer.data()),
                               &size) != 0 ||
        (type != plat::REG_SZ && type != plat::REG_EXPAND_SZ))
        return false;
    const std::size_t characters = size / sizeof(char16_t);
    if (terminated && (size % sizeof(char16_t) != 0 || characters == 0 || buffer[characters - 1] != 0))
        return false;
    const auto end = std::find(buffer.begin(), buffer.begin() + characters, u'\0');
    value.assign(buffer.begin(), end);
    return true;
}
