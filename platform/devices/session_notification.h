#pragma once
#include <vector>
#include "platform/base/export.h"
#include "platform/base/types.h"

// Power and session events for a service, with the platform's numbers and block: power events reach the
// handler as control 13 (SERVICE_CONTROL_POWEREVENT) with no data, session changes as control 14
// (SERVICE_CONTROL_SESSIONCHANGE) with a WTSSESSION_NOTIFICATION.
namespace plat {

inline constexpr DWORD PBT_APMSUSPEND = 4;
inline constexpr DWORD PBT_APMRESUMECRITICAL = 6;
inline constexpr DWORD PBT_APMRESUMESUSPEND = 7;
inline constexpr DWORD PBT_APMRESUMEAUTOMATIC = 18;

inline constexpr DWORD WTS_CONSOLE_CONNECT = 1;
inline constexpr DWORD WTS_CONSOLE_DISCONNECT = 2;
inline constexpr DWORD WTS_REMOTE_CONNECT = 3;
inline constexpr DWORD WTS_REMOTE_DISCONNECT = 4;
inline constexpr DWORD WTS_SESSION_LOGON = 5;
inline constexpr DWORD WTS_SESSION_LOGOFF = 6;
inline constexpr DWORD WTS_SESSION_LOCK = 7;
inline constexpr DWORD WTS_SESSION_UNLOCK = 8;

struct WTSSESSION_NOTIFICATION {
    DWORD cbSize;
    DWORD dwSessionId;
};

// The block of a session change: its size (8) and the session id. Any thread.
PLAT_API std::vector<BYTE> sessionNotificationBlock(DWORD sessionId);

// What a session change does to the prefix's console before it is delivered: a console connect makes
// `sessionId` the console's session and `userId` its user, a console disconnect clears both, any other
// type leaves them. 0 or the registry's error. Any thread.
PLAT_API LONG noteConsoleSessionChange(DWORD eventType, DWORD sessionId, DWORD userId);

}  // namespace plat

namespace plat::detail {
// Puts a power event (13, no data) or a session change (14, with its block, after the console change it
// makes) on the dispatcher's queue, as the platform's own sources deliver them. False when no dispatcher
// runs. Any thread.
PLAT_API bool postPowerOrSessionEvent(DWORD control, DWORD eventType, DWORD sessionId, DWORD userId);
}  // namespace plat::detail
