/*
 * Reads a value as a 32-bit number and returns it only when the call succeeds, the type is
 * REG_DWORD and exactly four bytes came back.
 */
#include "platform/registry/registry_values.h"

namespace plat {

std::optional<DWORD> queryDwordValue(HKEY key, const char16_t* name) {
    DWORD type = 0, value = 0, size = sizeof(value);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != 0 ||
        type != REG_DWORD || size != sizeof(value))
        return std::nullopt;
    return value;
}

}  // namespace plat
