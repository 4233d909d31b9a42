#pragma once
#include <string>
#include "platform/registry/registry.h"
#include "platform/registry/unique_key.h"
#include "support/registry_string.h"

// The registry's string values as the scanner object reads them, with a bound on their size.

// A string value of at most `N` characters; `terminated` demands that its data end in a zero. The text
// ends at its first zero. Nothing when the value is missing, longer, of another type, or unterminated where
// that is demanded.
template <std::size_t N>
inline bool ReadStringValue(plat::HKEY root, const char16_t* subKey, plat::REGSAM view, const char16_t* name,
                            bool terminated, std::u16string& value) {
    plat::UniqueKey key;
    if (plat::RegOpenKeyExW(root, subKey, 0, plat::KEY_READ | view, key.out()) != 0) return false;
    return ReadRegistryString(key.get(), name, static_cast<plat::DWORD>(N * sizeof(char16_t)),
                              terminated ? StringEnd::TerminatorFirstNul : StringEnd::FirstNul, value) == 0;
}
