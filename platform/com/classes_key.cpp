/*
 * Reads class registrations under HKEY_CLASSES_ROOT through openClassesKey. The string reader asks
 * for the value's size, then its bytes; the state check turns the open's result into an HRESULT.
 */
#include "platform/com/classes_key.h"

#include <vector>

namespace plat::detail {

std::optional<std::u16string> readClassesString(std::u16string_view path, std::u16string_view valueName) {
    UniqueKey key;
    openClassesKey(path, key);
    if (!key.get()) return std::nullopt;
    const std::u16string name(valueName);
    DWORD type = 0, size = 0;
    // The first query passes no buffer and only learns type and byte size; an odd size such as 7
    // is not whole UTF-16 units and is refused.
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size) != 0 || type != REG_SZ ||
        size % sizeof(char16_t))
        return std::nullopt;
    std::vector<BYTE> bytes(size);
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, bytes.data(), &size) != 0)
        return std::nullopt;
    std::u16string text(size / sizeof(char16_t), u'\0');
    std::copy(bytes.begin(), bytes.begin() + size, reinterpret_cast<BYTE*>(text.data()));
    // Strips every trailing terminator: the six bytes of "ab" plus a terminator give three units,
    // then "ab".
    while (!text.empty() && text.back() == u'\0')
        text.pop_back();
    return text;
}

HRESULT classesKeyState(std::u16string_view path) {
    UniqueKey key;
    const LSTATUS rc = openClassesKey(path, key);
    // A damaged registry keeps its own error; every other failure to open reads as not registered.
    if (rc == static_cast<LSTATUS>(ERROR_BADDB)) return HRESULT_FROM_WIN32(ERROR_BADDB);
    return key.get() ? S_OK : REGDB_E_CLASSNOTREG;
}

}  // namespace plat::detail
