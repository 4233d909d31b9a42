/*
 * Implements the service control calls on top of a process-wide handle table and the manager
 * daemon. Open and create calls read or write service records directly and hand out heap handles
 * that record the kind, the granted rights and the service name. Status, control, start and delete
 * each send one framed request to the daemon through ManagerCall. When no daemon answers, status
 * reports the service as stopped, delete removes the record directly, and control reports the
 * service as not active. Every call reports failures through SetLastError.
 */
#include "platform/service/service_control.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include "platform/base/last_error.h"
#include "platform/base/mutex.h"
#include "platform/service/manager_client.h"
#include "platform/service/service_bounds.h"
#include "platform/service/service_protocol.h"
#include "platform/service/service_record.h"

// Access holds the rights granted at open, which are checked on each later call.
struct plat::SC_HANDLE__ {
    enum class Kind { Manager, Service } kind;
    DWORD access;
    std::u16string name;  // the record's spelling; empty for the manager
};

namespace plat {
namespace {

// Handles are checked against the open set, so a closed or made-up handle answers 6 instead of being
// followed.
class HandleTable final {
  public:
    // The set takes ownership of the raw pointer from release(), and it is deleted only in
    // close().
    SC_HANDLE add(std::unique_ptr<SC_HANDLE__> handle) {
        MutexLock lock(mutex_);
        return *open_.insert(handle.release()).first;
    }
    // The open handle of that kind, or null.
    SC_HANDLE find(SC_HANDLE handle, SC_HANDLE__::Kind kind) {
        MutexLock lock(mutex_);
        // Membership is tested before `handle->kind` is read, and && stops early, so a pointer
        // that is not in the set is never dereferenced.
        return open_.count(handle) != 0 && handle->kind == kind ? handle : nullptr;
    }
    bool close(SC_HANDLE handle) {
        MutexLock lock(mutex_);
        // A handle that is already closed is not in the set, so a second close returns false
        // instead of deleting twice.
        if (open_.erase(handle) == 0) return false;
        delete handle;
        return true;
    }

  private:
    Mutex mutex_;
    std::unordered_set<SC_HANDLE> open_ PLAT_GUARDED_BY(mutex_);
};

HandleTable& handles() {
    // Never deleted on purpose, so CloseServiceHandle still works during static destruction.
    static HandleTable* table = new HandleTable;  // outlives handles closed by static destructors
    return *table;
}

BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

SC_HANDLE failHandle(DWORD error) {
    SetLastError(error);
    return nullptr;
}

// The open service handle with every right of `needed`, or null with the last error set (6 or 5).
SC_HANDLE serviceWith(SC_HANDLE handle, DWORD needed) {
    SC_HANDLE service = handles().find(handle, SC_HANDLE__::Kind::Service);
    if (!service) return failHandle(ERROR_INVALID_HANDLE);
    // Every bit of `needed` must be granted: access 0x5 with needed 0x4 passes, while needed 0x6
    // fails with 5.
    if ((service->access & needed) != needed) return failHandle(ERROR_ACCESS_DENIED);
    return service;
}

// The rights a mask asks for, the generic all-access bit standing for every right of the kind.
DWORD grantedRights(DWORD desired, DWORD all) {
    constexpr DWORD kGenericAll = 0x10000000;
    // For example, 0x10000004 yields `all`, while 0x4 yields 0x4 unchanged.
    return (desired & kGenericAll) ? all : desired;
}

SC_HANDLE addHandle(SC_HANDLE__::Kind kind, DWORD access, std::u16string name) {
    return handles().add(std::unique_ptr<SC_HANDLE__>(new SC_HANDLE__{kind, access, std::move(name)}));
}

// Reads a list of names each ended by a null, with an empty name ending the list: "a\0b\0\0" gives
// {"a","b"}, and null gives an empty list.
std::vector<std::u16string> splitList(LPCWSTR list) {
    std::vector<std::u16string> names;
    if (!list) return names;
    for (const char16_t* at = list; *at; at += std::char_traits<char16_t>::length(at) + 1)
        names.emplace_back(at);
    return names;
}

// The status of a service while no process of it runs.
SERVICE_STATUS_PROCESS stoppedStatus(const detail::ServiceRecord& record) {
    // Everything but the type and state stays zero, including the process id.
    SERVICE_STATUS_PROCESS status{};
    status.dwServiceType = record.type;
    status.dwCurrentState = SERVICE_STOPPED;
    return status;
}

bool validControl(DWORD control) {
    // Accepts the standard controls STOP(1) through INTERROGATE(4) and the user-defined range 128
    // to 255; anything else is rejected before a request is built.
    return (control >= SERVICE_CONTROL_STOP && control <= SERVICE_CONTROL_INTERROGATE) ||
           (control >= 128 && control <= 255);
}

DWORD controlRight(DWORD control) {
    switch (control) {
        case SERVICE_CONTROL_STOP:
            return SERVICE_STOP;
        case SERVICE_CONTROL_PAUSE:
        case SERVICE_CONTROL_CONTINUE:
            return SERVICE_PAUSE_CONTINUE;
        case SERVICE_CONTROL_INTERROGATE:
            return SERVICE_INTERROGATE;
        default:
            // Only codes 128 to 255 reach here from ControlService, because validControl screens
            // out the rest first.
            return SERVICE_USER_DEFINED_CONTROL;
    }
}

// 0 means the default kServiceStartBound applies.
std::atomic<DWORD> g_startBound{0};

SERVICE_STATUS shortStatus(const SERVICE_STATUS_PROCESS& full) {
    SERVICE_STATUS status;
    // SERVICE_STATUS has the same layout as the leading fields of SERVICE_STATUS_PROCESS, so
    // copying its size takes exactly those fields.
    std::memcpy(&status, &full, sizeof(status));
    return status;
}

// The control through the manager: 0 with the handler's result and the status, or an error number.
DWORD sendControl(std::u16string_view name, DWORD control, DWORD eventType, std::span<const BYTE> data,
                  DWORD& result, SERVICE_STATUS_PROCESS& status) {
    // The daemon would drop the connection over data this long, so the request is refused here
    // with 87 instead.
    if (data.size() > detail::kMaxEventData) return ERROR_INVALID_PARAMETER;
    detail::MessageWriter request;
    request.word(static_cast<std::uint32_t>(detail::ManagerOp::Control))
        .text(name)
        .word(control)
        .word(eventType)
        .bytes(data);
    detail::ManagerCall call;
    const DWORD error = call.call(request.data());
    // Without a manager nothing runs, so nothing can take a control.
    if (error == RPC_S_SERVER_UNAVAILABLE) return ERROR_SERVICE_NOT_ACTIVE;
    std::uint32_t handlerResult = 0;
    // Read before the error is checked so the daemon's status is filled in even when it returns an
    // error; with no reply the reader is empty and the read fails.
    const bool read = call.reader().word(handlerResult) && call.reader().status(status);
    if (error) return error;
    if (!read) return RPC_S_SERVER_UNAVAILABLE;
    result = handlerResult;
    return 0;
}

}  // namespace

void detail::setServiceStartBound(DWORD milliseconds) {
    g_startBound = milliseconds;
}

SC_HANDLE OpenSCManagerW(LPCWSTR, LPCWSTR, DWORD desiredAccess) {
    SetLastError(0);
    // The machine and database arguments are ignored, and opening the manager always succeeds.
    return addHandle(SC_HANDLE__::Kind::Manager, grantedRights(desiredAccess, SC_MANAGER_ALL_ACCESS), {});
}

SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR serviceName, LPCWSTR displayName, DWORD desiredAccess,
                         DWORD serviceType, DWORD startType, DWORD errorControl, LPCWSTR binaryPathName,
                         LPCWSTR loadOrderGroup, DWORD* tagId, LPCWSTR dependencies, LPCWSTR serviceStartName,
                         LPCWSTR) {
    SC_HANDLE opened = handles().find(manager, SC_HANDLE__::Kind::Manager);
    if (!opened) return failHandle(ERROR_INVALID_HANDLE);
    if ((opened->access & SC_MANAGER_CREATE_SERVICE) == 0) return failHandle(ERROR_ACCESS_DENIED);
    // Start types above SERVICE_DISABLED are rejected; an empty name or binary path is treated
    // like a null one.
    if (!serviceName || !*serviceName || !binaryPathName || !*binaryPathName || startType > SERVICE_DISABLED)
        return failHandle(ERROR_INVALID_PARAMETER);
    detail::ServiceRecord record;
    record.name = serviceName;
    record.displayName = displayName ? displayName : serviceName;
    record.type = serviceType;
    record.start = startType;
    record.errorControl = errorControl;
    record.imagePath = binaryPathName;
    record.group = loadOrderGroup ? loadOrderGroup : u"";
    record.dependencies = splitList(dependencies);
    // Missing optional strings get defaults: the display name falls back to the service name, the
    // group to empty, and the account to "LocalSystem".
    record.objectName = serviceStartName ? serviceStartName : u"LocalSystem";
    if (const DWORD error = detail::createServiceRecord(record)) return failHandle(error);
    if (tagId) *tagId = 0;
    SetLastError(0);
    return addHandle(SC_HANDLE__::Kind::Service, grantedRights(desiredAccess, SERVICE_ALL_ACCESS),
                     record.name);
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess) {
    if (!handles().find(manager, SC_HANDLE__::Kind::Manager)) return failHandle(ERROR_INVALID_HANDLE);
    if (!serviceName) return failHandle(ERROR_INVALID_PARAMETER);
    detail::ServiceRecord record;
    if (const DWORD error = detail::readServiceRecord(serviceName, record)) return failHandle(error);
    // A record already marked for deletion cannot be opened again.
    if (record.markedForDeletion) return failHandle(ERROR_SERVICE_MARKED_FOR_DELETE);
    SetLastError(0);
    return addHandle(SC_HANDLE__::Kind::Service, grantedRights(desiredAccess, SERVICE_ALL_ACCESS),
                     record.name);
}

BOOL DeleteService(SC_HANDLE handle) {
    SC_HANDLE service = serviceWith(handle, SERVICE_DELETE);
    if (!service) return FALSE;
    detail::MessageWriter request;
    request.word(static_cast<std::uint32_t>(detail::ManagerOp::Delete)).text(service->name);
    detail::ManagerCall call;
    DWORD error = call.call(request.data());
    // With no manager, a record already marked stays an error, and otherwise the record is deleted
    // on the spot.
    if (error == RPC_S_SERVER_UNAVAILABLE) {
        // Nothing runs without a manager, so the record goes at once.
        detail::ServiceRecord record;
        error = detail::readServiceRecord(service->name, record);
        if (error == 0)
            error = record.markedForDeletion ? ERROR_SERVICE_MARKED_FOR_DELETE
                                             : detail::deleteServiceRecord(service->name);
    }
    if (error) return fail(error);
    return TRUE;
}

BOOL QueryServiceConfigW(SC_HANDLE handle, QUERY_SERVICE_CONFIGW* config, DWORD bufferSize,
                         DWORD* bytesNeeded) {
    SC_HANDLE service = serviceWith(handle, SERVICE_QUERY_CONFIG);
    if (!service) return FALSE;
    if (!bytesNeeded) return fail(ERROR_INVALID_PARAMETER);
    detail::ServiceRecord record;
    if (const DWORD error = detail::readServiceRecord(service->name, record)) return fail(error);

    std::u16string dependencies;
    for (const std::u16string& name : record.dependencies)
        (dependencies += name) += u'\0';
    dependencies += u'\0';
    // Each string keeps its terminator; the dependency list adds the empty name that ends it.
    const std::u16string_view strings[] = {
        {record.imagePath.c_str(), record.imagePath.size() + 1},
        {record.group.c_str(), record.group.size() + 1},
        {dependencies.c_str(), dependencies.size() + 1},
        {record.objectName.c_str(), record.objectName.size() + 1},
        {record.displayName.c_str(), record.displayName.size() + 1},
    };
    // For example, image "a.exe" takes 6 units, an empty group 1, no dependencies 2, "LocalSystem"
    // 12 and display name "A" 2: 23 units, so 46 bytes are added to the struct size.
    std::size_t needed = sizeof(QUERY_SERVICE_CONFIGW);
    for (const std::u16string_view text : strings)
        needed += text.size() * sizeof(char16_t);
    *bytesNeeded = static_cast<DWORD>(needed);
    if (!config || bufferSize < needed) return fail(ERROR_INSUFFICIENT_BUFFER);

    // The strings are packed right after the struct, and the struct's pointers point into the
    // caller's buffer.
    auto* at = reinterpret_cast<char16_t*>(config + 1);
    LPWSTR placed[std::size(strings)];
    for (std::size_t i = 0; i < std::size(strings); ++i) {
        placed[i] = at;
        std::memcpy(at, strings[i].data(), strings[i].size() * sizeof(char16_t));
        at += strings[i].size();
    }
    config->dwServiceType = record.type;
    config->dwStartType = record.start;
    config->dwErrorControl = record.errorControl;
    config->lpBinaryPathName = placed[0];
    config->lpLoadOrderGroup = placed[1];
    config->dwTagId = 0;
    config->lpDependencies = placed[2];
    config->lpServiceStartName = placed[3];
    config->lpDisplayName = placed[4];
    return TRUE;
}

BOOL QueryServiceStatusEx(SC_HANDLE handle, DWORD infoLevel, BYTE* buffer, DWORD bufferSize,
                          DWORD* bytesNeeded) {
    SC_HANDLE service = serviceWith(handle, SERVICE_QUERY_STATUS);
    if (!service) return FALSE;
    if (infoLevel != SC_STATUS_PROCESS_INFO || !bytesNeeded) return fail(ERROR_INVALID_PARAMETER);
    *bytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
    if (!buffer || bufferSize < sizeof(SERVICE_STATUS_PROCESS)) return fail(ERROR_INSUFFICIENT_BUFFER);
    detail::MessageWriter request;
    request.word(static_cast<std::uint32_t>(detail::ManagerOp::Query)).text(service->name);
    detail::ManagerCall call;
    SERVICE_STATUS_PROCESS status{};
    DWORD error = call.call(request.data());
    // Without a manager nothing runs, so the record's type is reported as stopped; a missing
    // record returns the record error instead.
    if (error == RPC_S_SERVER_UNAVAILABLE) {
        detail::ServiceRecord record;
        error = detail::readServiceRecord(service->name, record);
        status = stoppedStatus(record);
    } else if (error == 0 && !call.reader().status(status)) {
        error = RPC_S_SERVER_UNAVAILABLE;
    }
    if (error) return fail(error);
    std::memcpy(buffer, &status, sizeof(status));
    return TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE handle, SERVICE_STATUS* status) {
    if (!status) return fail(ERROR_INVALID_PARAMETER);
    SERVICE_STATUS_PROCESS full{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(handle, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&full), sizeof(full),
                              &needed))
        return FALSE;
    std::memcpy(status, &full, sizeof(*status));
    return TRUE;
}

BOOL ControlService(SC_HANDLE handle, DWORD control, SERVICE_STATUS* status) {
    // The handle kind is checked before the parameters, so a bad handle reports 6 ahead of 87;
    // rights are checked only after the control code is known.
    if (!handles().find(handle, SC_HANDLE__::Kind::Service)) return fail(ERROR_INVALID_HANDLE);
    if (!validControl(control) || !status) return fail(ERROR_INVALID_PARAMETER);
    SC_HANDLE service = serviceWith(handle, controlRight(control));
    if (!service) return FALSE;
    DWORD result = 0;
    SERVICE_STATUS_PROCESS full{};
    const DWORD error = sendControl(service->name, control, 0, {}, result, full);
    // The status is copied on success, or on failure if the daemon still sent back a nonzero
    // state.
    if (error == 0 || full.dwCurrentState != 0) *status = shortStatus(full);
    if (error) return fail(error);
    // A nonzero result from the service's handler becomes the call's error.
    if (result) return fail(result);
    SetLastError(0);
    return TRUE;
}

BOOL SendServiceControl(std::u16string_view serviceName, DWORD control, DWORD eventType,
                        std::span<const BYTE> eventData, DWORD* handlerResult, SERVICE_STATUS* status) {
    // Looks a service up by name, with no handle or rights check and no validControl filter; the
    // daemon decides on the control code.
    if (serviceName.empty() || !handlerResult) return fail(ERROR_INVALID_PARAMETER);
    DWORD result = 0;
    SERVICE_STATUS_PROCESS full{};
    const DWORD error = sendControl(serviceName, control, eventType, eventData, result, full);
    if (status && (error == 0 || full.dwCurrentState != 0)) *status = shortStatus(full);
    if (error) return fail(error);
    *handlerResult = result;
    SetLastError(0);
    return TRUE;
}

BOOL StartServiceW(SC_HANDLE handle, DWORD argc, LPCWSTR* argv) {
    SC_HANDLE service = serviceWith(handle, SERVICE_START);
    if (!service) return FALSE;
    // argv may be null only when argc is 0.
    if ((argc != 0 && !argv) || argc > detail::kMaxArguments) return fail(ERROR_INVALID_PARAMETER);
    detail::MessageWriter request;
    request.word(static_cast<std::uint32_t>(detail::ManagerOp::Start)).text(service->name).word(argc);
    // The manager drops a request with a longer argument, or one over its frame size, with the connection;
    // refused here, the caller learns why instead of finding no manager.
    for (DWORD i = 0; i < argc; ++i) {
        if (!argv[i]) return fail(ERROR_INVALID_PARAMETER);
        const std::u16string_view argument(argv[i]);
        if (argument.size() > detail::kMaxServiceText) return fail(ERROR_INVALID_PARAMETER);
        request.text(argument);
    }
    // Checked after encoding, because several arguments that are each allowed can still exceed the
    // frame size together.
    if (request.data().size() > detail::kManagerFrameLimits.maxBytes) return fail(ERROR_INVALID_PARAMETER);
    detail::ManagerCall call;
    // The first reply tells whether the manager accepted the start.
    if (const DWORD error = call.call(request.data())) return fail(error);
    const DWORD bound = g_startBound.load() ? g_startBound.load() : kServiceStartBound;
    // The second reply is the outcome: 0 once the service runs, else its exit code.
    if (const DWORD error = call.next(std::chrono::milliseconds(bound))) return fail(error);
    SetLastError(0);
    return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
    // An unknown or already closed handle fails with 6.
    if (!handles().close(handle)) return fail(ERROR_INVALID_HANDLE);
    return TRUE;
}

}  // namespace plat
