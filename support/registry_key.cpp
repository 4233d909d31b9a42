/*
 * Wraps one owned registry key with typed value reads and writes, and with enumerations of value
 * names, DWORD values and subkey names. A wrong type or size becomes ERROR_INVALID_DATA. Otherwise
 * the registry's status passes through unchanged, so 0 is success. The enumerations size their
 * buffers once from RegQueryInfoKeyW, then walk the indexes until the store answers that no items
 * are left.
 */
#include "support/registry_key.h"

#include <cstring>
#include <span>
#include "platform/base/win32_error.h"
#include "support/diag_config.h"
#include "support/registry_string.h"

LONG RegistryKey::Open(plat::HKEY parent, const std::u16string& subKey, plat::REGSAM access) {
    return plat::RegOpenKeyExW(parent, subKey.c_str(), 0, access, m_hKey.out());
}

LONG RegistryKey::Create(plat::HKEY parent, const std::u16string& subKey) {
    return plat::RegCreateKeyExW(parent, subKey.c_str(), 0, nullptr, plat::REG_OPTION_NON_VOLATILE,
                                 plat::KEY_READ | plat::KEY_WRITE, nullptr, m_hKey.out(), nullptr);
}

void RegistryKey::Close() {
    m_hKey.reset();
}

bool RegistryKey::HasValue(const std::u16string& name) const {
    return HasRegistryValue(m_hKey.get(), name.c_str());
}

LONG RegistryKey::GetDword(const std::u16string& name, DWORD& value) const {
    DWORD type = 0, data = 0, size = sizeof data;
    const LONG rc = plat::RegQueryValueExW(m_hKey.get(), name.c_str(), nullptr, &type,
                                           reinterpret_cast<BYTE*>(&data), &size);
    // A four-byte buffer too small for the data means the value is longer than a DWORD; that
    // counts as wrong data, not as a buffer to grow.
    if (rc == plat::ERROR_MORE_DATA) return plat::ERROR_INVALID_DATA;
    if (rc) return rc;
    // A four-byte value of any other type is refused here too.
    if (type != plat::REG_DWORD || size != sizeof data) return plat::ERROR_INVALID_DATA;
    value = data;
    return 0;
}

LONG RegistryKey::GetString(const std::u16string& name, std::u16string& value) const {
    DWORD type = 0, size = 0;
    // The first query only learns the type and the byte size.
    LONG rc = plat::RegQueryValueExW(m_hKey.get(), name.c_str(), nullptr, &type, nullptr, &size);
    if (rc) return rc;
    // An odd byte count cannot be UTF-16 text.
    if ((type != plat::REG_SZ && type != plat::REG_EXPAND_SZ) || size % sizeof(char16_t) != 0)
        return plat::ERROR_INVALID_DATA;
    // The buffer holds exactly the reported bytes, so a value that grew since then makes the
    // second query fail with its error.
    std::u16string text(size / sizeof(char16_t), u'\0');
    rc = plat::RegQueryValueExW(m_hKey.get(), name.c_str(), nullptr, &type,
                                reinterpret_cast<BYTE*>(text.data()), &size);
    if (rc) return rc;
    // The second query may report fewer bytes than the first.
    text.resize(size / sizeof(char16_t));
    // The stored bytes may or may not end with terminators; the text ends at the first one.
    if (const std::size_t end = text.find(u'\0'); end != std::u16string::npos) text.resize(end);
    value = std::move(text);
    return 0;
}

LONG RegistryKey::SetDword(const std::u16string& name, DWORD value) const {
    return plat::RegSetValueExW(m_hKey.get(), name.c_str(), 0, plat::REG_DWORD,
                                reinterpret_cast<const BYTE*>(&value), sizeof value);
}

LONG RegistryKey::SetString(const std::u16string& name, const std::u16string& value) const {
    // The byte count takes in the terminator: "ab" is stored as 6 bytes.
    return plat::RegSetValueExW(m_hKey.get(), name.c_str(), 0, plat::REG_SZ,
                                reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
}

LONG RegistryKey::SetNone(const std::u16string& name) const {
    return plat::RegSetValueExW(m_hKey.get(), name.c_str(), 0, plat::REG_NONE, nullptr, 0);
}

LONG RegistryKey::DeleteValue(const std::u16string& name) const {
    return plat::RegDeleteValueW(m_hKey.get(), name.c_str());
}

namespace {

// Walks the values of `key` with a name buffer sized from the key's longest name; `each` gets the name,
// the type and the data. Stops at the end (0) or at the first error.
template <class Each>
LONG ForEachValue(plat::HKEY key, Each each) {
    DWORD count = 0, longestName = 0, longestData = 0;
    if (LONG rc = plat::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                                         &longestName, &longestData, nullptr, nullptr))
        return rc;
    // The longest-name count excludes the terminator, hence one more character.
    std::u16string name(longestName + 1, u'\0');
    std::vector<BYTE> data(longestData);
    for (DWORD index = 0;; ++index) {
        // Both lengths are in-out and shrink to the entry just read, so they are reset to the full
        // buffers on each index.
        DWORD nameLength = static_cast<DWORD>(name.size()), type = 0, size = static_cast<DWORD>(data.size());
        const LONG rc =
            plat::RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &size);
        if (rc == plat::ERROR_NO_MORE_ITEMS) return 0;
        if (rc) return rc;  // also a value that grew since the query: the caller reads again later
        // The name is copied out, since the buffer is reused for the next index.
        each(std::u16string(name.data(), nameLength), type, std::span<const BYTE>(data.data(), size));
    }
}

}  // namespace

LONG RegistryKey::ValueNames(std::vector<std::u16string>& names) const {
    names.clear();
    return ForEachValue(m_hKey.get(), [&](std::u16string name, DWORD, std::span<const BYTE>) {
        names.push_back(std::move(name));
    });
}

LONG RegistryKey::DwordValues(std::vector<DiagFeatureLevel>& values) const {
    values.clear();
    return ForEachValue(m_hKey.get(), [&](std::u16string name, DWORD type, std::span<const BYTE> data) {
        // Anything but a four-byte REG_DWORD is skipped, and the walk goes on.
        if (type != plat::REG_DWORD || data.size() != sizeof(DWORD)) return;
        DWORD level = 0;
        // The byte data carries no alignment for a DWORD, so it is copied rather than cast.
        std::memcpy(&level, data.data(), sizeof level);
        values.push_back({std::move(name), level});
    });
}

LONG RegistryKey::SubkeyNames(std::vector<std::u16string>& names) const {
    names.clear();
    DWORD count = 0, longest = 0;
    if (LONG rc = plat::RegQueryInfoKeyW(m_hKey.get(), nullptr, nullptr, nullptr, &count, &longest, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr))
        return rc;
    // As for values, the longest subkey name excludes its terminator.
    std::u16string name(longest + 1, u'\0');
    for (DWORD index = 0;; ++index) {
        // Reset each time, since the call shrinks it to the name just read.
        DWORD length = static_cast<DWORD>(name.size());
        const LONG rc = plat::RegEnumKeyExW(m_hKey.get(), index, name.data(), &length, nullptr, nullptr,
                                            nullptr, nullptr);
        if (rc == plat::ERROR_NO_MORE_ITEMS) return 0;
        if (rc) return rc;
        // A failure after some names leaves those names in the vector and returns the error.
        names.emplace_back(name.data(), length);
    }
}
