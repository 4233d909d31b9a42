/*
 * For a session change, updates the prefix's console record and then queues the control on the
 * service dispatcher with a session notification block. Any other control, such as a power event,
 * is queued with no data.
 */
#include "platform/devices/session_notification.h"

#include <cstring>
#include "platform/com/console_session.h"
#include "platform/service/service_control.h"
#include "platform/service/service_dispatcher.h"

namespace plat {

std::vector<BYTE> sessionNotificationBlock(DWORD sessionId) {
    // cbSize is the struct's own size, which is 8 for its two DWORDs.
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

bool detail::postPowerOrSessionEvent(DWORD control, DWORD eventType, DWORD sessionId, DWORD userId) {
    if (control != SERVICE_CONTROL_SESSIONCHANGE) return postServiceControl(control, eventType, {});
    // The console is updated before posting so that a handler sees the new session. Its error
    // result is dropped, and the event is posted anyway.
    noteConsoleSessionChange(eventType, sessionId, userId);
    return postServiceControl(control, eventType, sessionNotificationBlock(sessionId));
}

}  // namespace plat
