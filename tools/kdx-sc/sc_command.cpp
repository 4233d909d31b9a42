/*
 * Implements kdx-sc on the platform's service-control manager calls. runKdxSc strips --prefix,
 * checks the verb and word count, and parses control and injected-event requests before anything
 * is opened. It then opens the manager and hands create off before any service handle exists.
 * Otherwise it opens the named service and dispatches to the config printer, the control sender,
 * or the delete, start and stop calls; query, start and stop end with a status query. Platform
 * failures go through refused, which reads the last error at once.
 */
#include "tools/kdx-sc/sc_command.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/devices/session_notification.h"
#include "platform/service/service_control.h"
#include "platform/service/unique_service_handle.h"
#include "tools/kdx-sc/injected_event.h"

namespace {

using namespace plat;

// Limit on the decoded DATA bytes of the control verb: 64 KiB.
constexpr std::size_t kMaxData = 64 * 1024;

int usage(std::ostream& err) {
    err << "usage: kdx-sc [--prefix DIR] query|qc|delete|stop NAME\n"
           "       kdx-sc [--prefix DIR] create NAME COMMAND-LINE [start=auto|demand|disabled] [depend=A/B]\n"
           "       kdx-sc [--prefix DIR] start NAME [ARGUMENTS...]\n"
           "       kdx-sc [--prefix DIR] control NAME CODE [EVENT-TYPE [DATA]]\n"
           "       kdx-sc [--prefix DIR] device NAME arrival|removal|TYPE INTERFACE-NAME [CLASS-GUID]\n"
           "       kdx-sc [--prefix DIR] power NAME suspend|resume-critical|resume-suspend|resume-auto|TYPE\n"
           "       kdx-sc [--prefix DIR] session NAME "
           "connect|disconnect|logon|logoff|lock|unlock|remote-connect|"
           "remote-disconnect|TYPE SESSION-ID [UID]\n";
    return 2;
}

// Must be called straight after the failing call, since it reads GetLastError and any later
// platform call could overwrite it.
int refused(std::ostream& err, const std::string& verb, const std::string& name) {
    err << "kdx-sc: " << verb << " " << name << ": error " << GetLastError() << "\n";
    return 1;
}

// Accepts only an even count of hex digits with no separators: "01ff" gives {0x01, 0xFF}, while
// "1ff" and "01,ff" are rejected. An empty string yields no bytes.
std::optional<std::vector<BYTE>> hexBytes(const std::string& text) {
    if (text.size() % 2 != 0 || text.size() / 2 > kMaxData) return std::nullopt;
    std::vector<BYTE> bytes;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<BYTE>(high << 4 | low));
    }
    return bytes;
}

const char* stateName(DWORD state) {
    static const char* const kNames[] = {"STOPPED",          "START_PENDING", "STOP_PENDING", "RUNNING",
                                         "CONTINUE_PENDING", "PAUSE_PENDING", "PAUSED"};
    // States run from 1 (stopped) to 7 (paused) in the table's order; 0 or anything above 7 reads
    // UNKNOWN.
    return state >= 1 && state <= 7 ? kNames[state - 1] : "UNKNOWN";
}

const char* startName(DWORD start) {
    switch (start) {
        case SERVICE_AUTO_START:
            return "AUTO_START";
        case SERVICE_DEMAND_START:
            return "DEMAND_START";
        case SERVICE_DISABLED:
            return "DISABLED";
        default:
            return "OTHER";
    }
}

void printStatus(std::ostream& out, const std::string& name, const SERVICE_STATUS_PROCESS& s) {
    char accepted[16];
    std::snprintf(accepted, sizeof accepted, "0x%08X", s.dwControlsAccepted);
    out << "SERVICE_NAME: " << name << "\n"
        << "STATE: " << s.dwCurrentState << " " << stateName(s.dwCurrentState) << "\n"
        << "CONTROLS_ACCEPTED: " << accepted << "\n"
        << "WIN32_EXIT_CODE: " << s.dwWin32ExitCode << "\n"
        << "SERVICE_EXIT_CODE: " << s.dwServiceSpecificExitCode << "\n"
        << "CHECKPOINT: " << s.dwCheckPoint << "\n"
        << "WAIT_HINT: " << s.dwWaitHint << "\n"
        << "PID: " << s.dwProcessId << "\n";
}

bool queryStatus(SC_HANDLE service, SERVICE_STATUS_PROCESS& status) {
    DWORD needed = 0;
    // The buffer is exactly one SERVICE_STATUS_PROCESS; needed is only required by the call and is
    // otherwise ignored.
    return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                sizeof(status), &needed) != FALSE;
}

int printConfig(std::ostream& out, std::ostream& err, SC_HANDLE service, const std::string& name) {
    DWORD needed = 0;
    // The first call, made with no buffer, is expected to fail with ERROR_INSUFFICIENT_BUFFER and
    // report the size; any other outcome is treated as a refusal.
    QueryServiceConfigW(service, nullptr, 0, &needed);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return refused(err, "qc", name);
    // uint64_t storage gives the structure 8-byte alignment, and the extra element covers a size
    // that is not a multiple of eight: 100 bytes gives 13 elements, or 104 bytes.
    std::vector<std::uint64_t> storage(needed / sizeof(std::uint64_t) + 1);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(storage.data());
    if (!QueryServiceConfigW(service, config, needed, &needed)) return refused(err, "qc", name);
    std::string dependencies;
    // Dependencies form a list of strings ended by an empty one. Each step skips one string and
    // its terminator, and the names are joined with '/' as create takes them, so "A\0B\0\0" prints
    // as "A/B".
    for (const char16_t* at = config->lpDependencies; *at; at += std::char_traits<char16_t>::length(at) + 1)
        dependencies += (dependencies.empty() ? "" : "/") + toUtf8(at);
    char type[16];
    std::snprintf(type, sizeof type, "0x%X", config->dwServiceType);
    out << "SERVICE_NAME: " << name << "\n"
        << "TYPE: " << type << "\n"
        << "START_TYPE: " << config->dwStartType << " " << startName(config->dwStartType) << "\n"
        << "ERROR_CONTROL: " << config->dwErrorControl << "\n"
        << "BINARY_PATH_NAME: " << toUtf8(config->lpBinaryPathName) << "\n"
        << "LOAD_ORDER_GROUP: " << toUtf8(config->lpLoadOrderGroup) << "\n"
        << "DEPENDENCIES: " << dependencies << "\n"
        << "SERVICE_START_NAME: " << toUtf8(config->lpServiceStartName) << "\n"
        << "DISPLAY_NAME: " << toUtf8(config->lpDisplayName) << "\n";
    return 0;
}

int create(std::span<const std::string> args, std::ostream& out, std::ostream& err, SC_HANDLE manager) {
    if (args.size() < 3) return usage(err);
    DWORD start = SERVICE_DEMAND_START;
    std::u16string dependencies;
    // Options follow NAME and COMMAND-LINE; a later start= overrides an earlier one, and a later
    // depend= replaces the whole list.
    for (const std::string& option : args.subspan(3)) {
        if (option == "start=auto") {
            start = SERVICE_AUTO_START;
        } else if (option == "start=demand") {
            start = SERVICE_DEMAND_START;
        } else if (option == "start=disabled") {
            start = SERVICE_DISABLED;
        } else if (option.rfind("depend=", 0) == 0) {
            // "depend=" is seven characters. The slashes become terminators and one more is
            // appended, so "A/B" becomes "A\0B\0" followed by the string's own terminator, ending
            // the list.
            std::u16string list = toUtf16(option.substr(7));
            for (char16_t& c : list)
                if (c == u'/') c = u'\0';
            dependencies = list + u'\0';
        } else {
            return usage(err);
        }
    }
    const std::u16string name = toUtf16(args[1]);
    const std::u16string line = toUtf16(args[2]);
    // Every service is created as its own process with normal error control. The handle only
    // confirms creation and is closed at return.
    UniqueServiceHandle service(
        CreateServiceW(manager, name.c_str(), nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, start,
                       SERVICE_ERROR_NORMAL, line.c_str(), nullptr, nullptr,
                       dependencies.empty() ? nullptr : dependencies.c_str(), nullptr, nullptr));
    if (!service) return refused(err, "create", args[1]);
    out << "created " << args[1] << "\n";
    return 0;
}

std::optional<ControlRequest> parseControl(std::span<const std::string> args) {
    if (args.size() < 3 || args.size() > 5) return std::nullopt;
    const auto code = parseNumber(args[2]);
    // A missing EVENT-TYPE or DATA defaults to 0 and to no bytes, so "control NAME 128" sends code
    // 128 with event type 0 and empty data.
    const auto eventType = args.size() > 3 ? parseNumber(args[3]) : std::optional<DWORD>(0);
    auto data = args.size() > 4 ? hexBytes(args[4]) : std::optional<std::vector<BYTE>>(std::vector<BYTE>{});
    if (!code || !eventType || !data) return std::nullopt;
    return ControlRequest{*code, *eventType, std::move(*data)};
}

int control(const ControlRequest& request, const std::string& name, std::ostream& out, std::ostream& err,
            SC_HANDLE service) {
    DWORD result = 0;
    // The console session change is recorded before the control is sent; if recording fails,
    // nothing is sent and the exit code is 1.
    if (request.consoleChange) {
        if (const LONG error =
                noteConsoleSessionChange(request.eventType, request.sessionId, request.userId)) {
            err << "kdx-sc: session " << name << ": error " << error << "\n";
            return 1;
        }
    }
    // Sent by service name rather than by handle; result receives the handler's return value,
    // which is printed before the status.
    if (!SendServiceControl(toUtf16(name), request.code, request.eventType, request.data, &result, nullptr))
        return refused(err, "control", name);
    out << "RESULT: " << result << "\n";
    SERVICE_STATUS_PROCESS status{};
    if (!queryStatus(service, status)) return refused(err, "query", name);
    printStatus(out, name, status);
    return 0;
}

}  // namespace

int runKdxSc(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    // --prefix is recognized only as the first word; it sets KDX_PREFIX for every platform call
    // made afterward in this process.
    if (args.size() >= 2 && args[0] == "--prefix") {
        ::setenv("KDX_PREFIX", args[1].c_str(), 1);
        args = args.subspan(2);
    }
    if (args.size() < 2) return usage(err);
    const std::string& verb = args[0];
    const std::string& name = args[1];
    const bool single = args.size() == 2;
    const bool injects = verb == "device" || verb == "power" || verb == "session";
    // Only create, start, control and the injected verbs take words after NAME; every other verb
    // must have exactly two words.
    if (verb != "create" && verb != "start" && verb != "control" && !injects && !single) return usage(err);
    if (verb != "query" && verb != "qc" && verb != "create" && verb != "delete" && verb != "start" &&
        verb != "stop" && verb != "control" && !injects)
        return usage(err);
    std::optional<ControlRequest> request;
    // Parsing happens before the manager is opened, so malformed control or event words give exit
    // 2 without touching any service.
    if (verb == "control" && !(request = parseControl(args))) return usage(err);
    if (injects && !(request = parseInjectedEvent(args))) return usage(err);

    UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) return refused(err, verb, name);
    // create runs before OpenServiceW because the service does not exist yet.
    if (verb == "create") return create(args, out, err, manager.get());
    UniqueServiceHandle service(OpenServiceW(manager.get(), toUtf16(name).c_str(), SERVICE_ALL_ACCESS));
    if (!service) return refused(err, verb, name);
    SERVICE_STATUS_PROCESS status{};
    if (verb == "qc") return printConfig(out, err, service.get(), name);
    // Both control and the injected verbs fill request, so they share this control path.
    if (request) return control(*request, name, out, err, service.get());
    if (verb == "delete") {
        if (!DeleteService(service.get())) return refused(err, verb, name);
        out << "deleted " << name << "\n";
        return 0;
    }
    if (verb == "start") {
        std::vector<std::u16string> arguments;
        // Words after NAME are passed to the service as its arguments; the arguments vector owns
        // the UTF-16 strings, so the pointers stay valid through StartServiceW.
        for (const std::string& argument : args.subspan(2))
            arguments.push_back(toUtf16(argument));
        std::vector<LPCWSTR> pointers;
        for (const std::u16string& argument : arguments)
            pointers.push_back(argument.c_str());
        if (!StartServiceW(service.get(), static_cast<DWORD>(pointers.size()), pointers.data()))
            return refused(err, verb, name);
    } else if (verb == "stop") {
        // The status that ControlService fills is not used; the status is queried afresh below, as
        // for query and start.
        SERVICE_STATUS stopped{};
        if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &stopped)) return refused(err, verb, name);
    }
    // Reached by query, start and stop; for start and stop, the status is read right after the
    // call and may still show a pending state.
    if (!queryStatus(service.get(), status)) return refused(err, "query", name);
    printStatus(out, name, status);
    return 0;
}
