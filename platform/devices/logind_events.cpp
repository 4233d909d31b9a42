/*
 * Turns decoded logind messages into service controls while remembering seat0's active session. A
 * sleep signal maps without state to one suspend event or two resume events. A message naming a
 * new active session yields a disconnect for the old session, if any, then a connect for the new
 * one.
 */
#include "platform/devices/logind_events.h"

#include <charconv>
#include "platform/devices/session_notification.h"
#include "platform/service/service_control.h"

namespace plat {

LogindEvents::LogindEvents(const LogindMessage& active)
    : active_(active.sessionId), activeUser_(active.userId) {}

std::vector<ServiceEvent> LogindEvents::onMessage(const LogindMessage& message) {
    if (message.kind == LogindMessage::Kind::PrepareForSleep) {
        if (message.sleeping) return {{SERVICE_CONTROL_POWEREVENT, PBT_APMSUSPEND, 0, 0}};
        // On resume, the automatic resume comes before the resume-from-suspend.
        return {{SERVICE_CONTROL_POWEREVENT, PBT_APMRESUMEAUTOMATIC, 0, 0},
                {SERVICE_CONTROL_POWEREVENT, PBT_APMRESUMESUSPEND, 0, 0}};
    }
    std::vector<ServiceEvent> events;
    // Repeating the current session, such as "2" then "2", yields nothing.
    if (message.sessionId == active_) return events;
    // There is no disconnect when nothing was active, and no connect when the new id is empty.
    if (!active_.empty())
        events.push_back(
            {SERVICE_CONTROL_SESSIONCHANGE, WTS_CONSOLE_DISCONNECT, numberOf(active_), activeUser_});
    active_ = message.sessionId;
    activeUser_ = message.userId;
    if (!active_.empty())
        events.push_back(
            {SERVICE_CONTROL_SESSIONCHANGE, WTS_CONSOLE_CONNECT, numberOf(active_), activeUser_});
    return events;
}

// A wholly decimal id keeps its value ("7" gives 7); any other, such as "c1" or "12a", gets the
// next number from 0x10000, the same one each time it recurs.
DWORD LogindEvents::numberOf(const std::string& sessionId) {
    DWORD number = 0;
    const auto [end, error] = std::from_chars(sessionId.data(), sessionId.data() + sessionId.size(), number);
    if (error == std::errc() && end == sessionId.data() + sessionId.size()) return number;
    const auto [it, added] = numbers_.emplace(sessionId, next_);
    if (added) ++next_;
    return it->second;
}

}  // namespace plat
