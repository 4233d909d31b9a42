#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>
#include "platform/base/export.h"
#include "platform/base/types.h"

// What logind's messages mean for a service: the sleep signal as power events, seat0's active session as
// console connects and disconnects. The part that reads the system bus is logind_monitor.h; this part only
// maps, so it is tested with recorded messages.
namespace plat {

// One message as the monitor decodes it.
struct LogindMessage {
    enum class Kind { PrepareForSleep, ActiveSession };
    Kind kind = Kind::PrepareForSleep;
    bool sleeping = false;  // PrepareForSleep's argument
    std::string sessionId;  // ActiveSession: the session's id, empty when none is active
    DWORD userId = 0;       // ActiveSession: the uid of the session's user
};

// A control for the service: power (13) without data, or a session change (14) of a session and user.
struct ServiceEvent {
    DWORD control = 0;
    DWORD eventType = 0;
    DWORD sessionId = 0;
    DWORD userId = 0;

    friend bool operator==(const ServiceEvent&, const ServiceEvent&) = default;
};

// Keeps the active session, so that a change names the session that leaves, and the numbers given to
// session ids that are not decimal (from 0x10000 up, for the life of the object). One thread at a time.
class PLAT_API LogindEvents final {
  public:
    // `active`: the session active when the monitor starts, announced by nothing.
    explicit LogindEvents(const LogindMessage& active = {LogindMessage::Kind::ActiveSession, false, {}, 0});

    std::vector<ServiceEvent> onMessage(const LogindMessage& message);

  private:
    DWORD numberOf(const std::string& sessionId);

    std::string active_;
    DWORD activeUser_ = 0;
    std::map<std::string, DWORD> numbers_;
    DWORD next_ = 0x10000;
};

}  // namespace plat
