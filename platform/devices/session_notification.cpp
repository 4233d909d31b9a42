#include "platform/devices/session_notification.h"

#include <cstring>
#include "platform/com/console_session.h"

namespace plat {

std::vector<BYTE> sessionNotificationBlock(DWORD sessionId) {
    const WTSSESSION_NOTIFICATION notification{sizeof(WTSSESSION_NOTIFICATION), sessionId};
    std::vector<BYTE> block(sizeof(notification));
    std::memcpy(block.data(), &notification, sizeof(notification));
    return block;
}

LONG noteConsoleSessionChange(DWORD eventType, DWORD sessionId, DWORD userId) {
    if (eventType == WTS_CONSOLE_CONNECT) return setConsoleSession(sessionId, userId);
    if (eventType == WTS_CONSOLE_DISCONNECT) return clearConsoleSession();
    return 0;
}

}  // namespace plat
