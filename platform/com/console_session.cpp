#include "platform/com/console_session.h"

#include "platform/com/classes_key.h"

namespace plat {
namespace {

// A REG_DWORD of the console key; a missing key or value, or one of another type or size, is absent.
std::optional<DWORD> consoleValue(const char16_t* name) {
    UniqueKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\Prefix\\Console", 0, KEY_QUERY_VALUE, key.out()) != 0)
        return std::nullopt;
    DWORD type = 0, value = 0, size = sizeof(value);
    if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != 0 ||
        type != REG_DWORD || size != sizeof(value))
        return std::nullopt;
    return value;
}

}  // namespace

DWORD WTSGetActiveConsoleSessionId() {
    return consoleValue(u"ActiveSessionId").value_or(kNoConsoleSession);
}

std::optional<DWORD> consoleUserId() {
    return consoleValue(u"UserId");
}

}  // namespace plat
