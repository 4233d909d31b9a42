#include "platform/com/console_session.h"

#include "platform/com/classes_key.h"
#include "platform/registry/registry_values.h"

namespace plat {
namespace {

constexpr const char16_t* kConsoleKey = u"SYSTEM\\Prefix\\Console";

// A REG_DWORD of the console key; a missing key or value, or one of another type or size, is absent.
std::optional<DWORD> consoleValue(const char16_t* name) {
    UniqueKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kConsoleKey, 0, KEY_QUERY_VALUE, key.out()) != 0)
        return std::nullopt;
    return queryDwordValue(key.get(), name);
}

}  // namespace

DWORD WTSGetActiveConsoleSessionId() {
    return consoleValue(u"ActiveSessionId").value_or(kNoConsoleSession);
}

std::optional<DWORD> consoleUserId() {
    return consoleValue(u"UserId");
}

}  // namespace plat

namespace plat {

LONG setConsoleSession(DWORD sessionId, DWORD userId) {
    UniqueKey key;
    if (const LONG error = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kConsoleKey, 0, nullptr, 0, KEY_SET_VALUE,
                                           nullptr, key.out(), nullptr))
        return error;
    // The user first: a reader that sees the new session sees its user too.
    if (const LONG error = RegSetValueExW(key.get(), u"UserId", 0, REG_DWORD,
                                          reinterpret_cast<const BYTE*>(&userId), sizeof(userId)))
        return error;
    return RegSetValueExW(key.get(), u"ActiveSessionId", 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&sessionId), sizeof(sessionId));
}

LONG clearConsoleSession() {
    UniqueKey key;
    if (const LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kConsoleKey, 0, KEY_SET_VALUE, key.out()))
        return error == static_cast<LONG>(ERROR_FILE_NOT_FOUND) ? 0 : error;
    for (const char16_t* name : {u"ActiveSessionId", u"UserId"}) {
        const LONG error = RegDeleteValueW(key.get(), name);
        if (error != 0 && error != static_cast<LONG>(ERROR_FILE_NOT_FOUND)) return error;
    }
    return 0;
}

}  // namespace plat
