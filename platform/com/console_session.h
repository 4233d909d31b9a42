#pragma once
#include <optional>
#include "platform/base/export.h"
#include "platform/base/types.h"

// The console session of the prefix: the DWORD values "ActiveSessionId" and "UserId" of
// HKLM\SYSTEM\Prefix\Console, written by whoever knows who sits at the console (tests, and the
// device-notifications code on console connect and disconnect). Any thread.
namespace plat {

inline constexpr DWORD kNoConsoleSession = 0xFFFFFFFF;

// The console's session id; kNoConsoleSession when nobody is at the console (the value is absent).
PLAT_API DWORD WTSGetActiveConsoleSessionId();

// The uid of the console's user; nothing when nobody is at the console.
PLAT_API std::optional<DWORD> consoleUserId();

// Makes `sessionId` the console's session and `userId` its user (a console connect), or clears both (a
// disconnect): 0 or the registry's error.
PLAT_API LONG setConsoleSession(DWORD sessionId, DWORD userId);
PLAT_API LONG clearConsoleSession();

}  // namespace plat
