/*
 * Helpers for registry tests. They create a key into a UniqueKey with full access, write REG_SZ
 * and REG_DWORD values, read a string value back from a subkey, and list a key's direct subkeys in
 * the order RegEnumKeyExW gives them.
 */
#pragma once
#include <string>
#include <vector>
#include "platform/registry/unique_key.h"

namespace kdx::testing {

inline plat::LSTATUS createKey(plat::HKEY root, const char16_t* path, plat::UniqueKey& key) {
    return plat::RegCreateKeyExW(root, path, 0, nullptr, 0, plat::KEY_ALL_ACCESS, nullptr, key.out(),
                                 nullptr);
}

inline plat::LSTATUS setString(plat::HKEY key, const char16_t* name, std::u16string_view text) {
    // The byte count includes one terminating unit; for "abc" it is (3 + 1) * 2 = 8 bytes.
    return plat::RegSetValueExW(key, name, 0, plat::REG_SZ, reinterpret_cast<const plat::BYTE*>(text.data()),
                                static_cast<plat::DWORD>((text.size() + 1) * 2));
}

inline plat::LSTATUS setDword(plat::HKEY key, const char16_t* name, plat::DWORD value) {
    return plat::RegSetValueExW(key, name, 0, plat::REG_DWORD, reinterpret_cast<const plat::BYTE*>(&value),
                                4);
}

// The string value as stored, without its terminator; "<error N>" when it cannot be read.
inline std::u16string readString(plat::HKEY key, const char16_t* sub, const char16_t* name) {
    plat::UniqueKey opened;
    plat::LSTATUS rc = plat::RegOpenKeyExW(key, sub, 0, plat::KEY_READ, opened.out());
    char16_t buffer[512] = {};
    // Two bytes are held back, so 1022 bytes may be filled and the last char16_t of the buffer
    // always stays zero.
    plat::DWORD size = sizeof(buffer) - 2;
    if (rc == 0)
        rc = plat::RegQueryValueExW(opened.get(), name, nullptr, nullptr,
                                    reinterpret_cast<plat::BYTE*>(buffer), &size);
    if (rc != 0) {
        const std::string digits = std::to_string(rc);
        return u"<error " + std::u16string(digits.begin(), digits.end()) + u">";
    }
    // The size comes back in bytes, so halving it gives char16_t units; "abc" stored with its
    // terminator gives 8 bytes, which is 4 units.
    std::u16string text(buffer, size / 2);
    // Only one trailing zero is dropped, so a value stored without a terminator comes back whole.
    if (!text.empty() && text.back() == 0) text.pop_back();
    return text;
}

inline std::vector<std::u16string> subkeyNames(plat::HKEY key) {
    std::vector<std::u16string> names;
    // The index climbs until RegEnumKeyExW fails; the end of the list and any other error both end
    // the list.
    for (plat::DWORD i = 0;; ++i) {
        char16_t name[256];
        plat::DWORD length = 256;
        // On entry the length is the buffer's capacity in characters; on success it holds the
        // name's length without the terminator, which is what emplace_back copies.
        if (plat::RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != 0) break;
        names.emplace_back(name, length);
    }
    return names;
}

}  // namespace kdx::testing
