/*
 * Turns the device, power and session verbs of kdx-sc into ControlRequest values. Each verb's
 * parser checks the word count, maps the event word through its name table or as a raw number, and
 * builds the control code, event type and data block. parseInjectedEvent dispatches on args[0].
 * args[1], the service name, is not read here and is left to the caller. parseNumber is shared
 * with the plain control verb.
 */
#include "tools/kdx-sc/injected_event.h"

#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include "platform/base/utf.h"
#include "platform/com/guid.h"
#include "platform/devices/device_interface_path.h"
#include "platform/devices/device_notification.h"
#include "platform/devices/session_notification.h"
#include "platform/service/service_control.h"

namespace {

using namespace plat;

// Upper bound in UTF-16 units on the interface name, checked after conversion.
constexpr std::size_t kMaxInterfaceName = 1024;

struct Named {
    std::string_view name;
    DWORD type;
};

constexpr Named kDeviceTypes[] = {{"arrival", DBT_DEVICEARRIVAL}, {"removal", DBT_DEVICEREMOVECOMPLETE}};
constexpr Named kPowerTypes[] = {{"suspend", PBT_APMSUSPEND},
                                 {"resume-critical", PBT_APMRESUMECRITICAL},
                                 {"resume-suspend", PBT_APMRESUMESUSPEND},
                                 {"resume-auto", PBT_APMRESUMEAUTOMATIC}};
constexpr Named kSessionTypes[] = {
    {"connect", WTS_CONSOLE_CONNECT},
    {"disconnect", WTS_CONSOLE_DISCONNECT},
    {"remote-connect", WTS_REMOTE_CONNECT},
    {"remote-disconnect", WTS_REMOTE_DISCONNECT},
    {"logon", WTS_SESSION_LOGON},
    {"logoff", WTS_SESSION_LOGOFF},
    {"lock", WTS_SESSION_LOCK},
    {"unlock", WTS_SESSION_UNLOCK},
};

// A listed name wins; otherwise the word must be a number, so "0x8000" and "32768" give the same
// type.
std::optional<DWORD> eventType(std::span<const Named> names, const std::string& word) {
    for (const Named& named : names)
        if (named.name == word) return named.type;
    return parseNumber(word);
}

std::optional<ControlRequest> device(std::span<const std::string> args) {
    // Words are: verb, service name, type, interface name and an optional class GUID.
    if (args.size() < 4 || args.size() > 5) return std::nullopt;
    const auto type = eventType(kDeviceTypes, args[2]);
    const std::u16string name = toUtf16(args[3]);
    // An unparseable GUID gives an empty optional, which is rejected below together with the other
    // failures.
    const auto interfaceClass = args.size() > 4 ? parseGuid(toUtf16(args[4])) : GUID_DEVINTERFACE_IMAGE;
    if (!type || name.size() > kMaxInterfaceName || !interfaceClass) return std::nullopt;
    return ControlRequest{SERVICE_CONTROL_DEVICEEVENT, *type,
                          deviceInterfaceBroadcast(*interfaceClass, name)};
}

std::optional<ControlRequest> power(std::span<const std::string> args) {
    if (args.size() != 3) return std::nullopt;
    const auto type = eventType(kPowerTypes, args[2]);
    if (!type) return std::nullopt;
    return ControlRequest{SERVICE_CONTROL_POWEREVENT, *type, {}};
}

std::optional<ControlRequest> session(std::span<const std::string> args) {
    if (args.size() < 4 || args.size() > 5) return std::nullopt;
    const auto type = eventType(kSessionTypes, args[2]);
    const auto id = parseNumber(args[3]);
    // Without a UID, the calling process's own Unix user id is used.
    const auto user = args.size() > 4 ? parseNumber(args[4]) : std::optional<DWORD>(::getuid());
    if (!type || !id || !user) return std::nullopt;
    // consoleChange is set for every session request here, carrying the session id and user id
    // with it.
    return ControlRequest{
        SERVICE_CONTROL_SESSIONCHANGE, *type, sessionNotificationBlock(*id), true, *id, *user};
}

}  // namespace

std::optional<DWORD> parseNumber(const std::string& text) {
    // Signs are rejected up front because strtoull would accept a leading minus and wrap it to a
    // large value.
    if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
    char* end = nullptr;
    errno = 0;
    // Base 16 is used only when the text starts with "0x", which strtoull then skips itself, so
    // "0x1F" gives 31; "0X1F" is read in base 10 and fails at the X.
    const unsigned long long value = std::strtoull(text.c_str(), &end, text.rfind("0x", 0) == 0 ? 16 : 10);
    // end must reach the terminator, so "12abc" fails. errno catches overflow of unsigned long
    // long, and the last check keeps the result within 32 bits, so "0x100000000" fails.
    if (*end != '\0' || errno != 0 || value > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<DWORD>(value);
}

std::optional<ControlRequest> parseInjectedEvent(std::span<const std::string> args) {
    if (args.empty()) return std::nullopt;
    if (args[0] == "device") return device(args);
    if (args[0] == "power") return power(args);
    if (args[0] == "session") return session(args);
    return std::nullopt;
}
