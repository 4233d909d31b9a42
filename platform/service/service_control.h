#pragma once
#include <span>
#include <string_view>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/base/win32_error.h"

// The service control manager of the prefix, with the platform's calls, numbers and size rules.
//
// A service is a record in the prefix's registry under HKLM\SYSTEM\CurrentControlSet\services\<name>
// (values DisplayName, Type, Start, ErrorControl, ImagePath, Group, DependOnService, ObjectName). Creating,
// opening, reading and deleting records works on the registry alone. Whatever needs a running process
// (start, status, controls) goes through the prefix's manager daemon; while none runs, nothing runs: the
// status reads stopped with process id 0, a control answers 1062 and a start answers 1722.
//
// Every entry point may be called from any thread; a handle may be used by several threads at once.
namespace plat {

struct SC_HANDLE__;
using SC_HANDLE = SC_HANDLE__*;

inline constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
inline constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
inline constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
inline constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;

inline constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
inline constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002;
inline constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
inline constexpr DWORD SERVICE_START = 0x0010;
inline constexpr DWORD SERVICE_STOP = 0x0020;
inline constexpr DWORD SERVICE_PAUSE_CONTINUE = 0x0040;
inline constexpr DWORD SERVICE_INTERROGATE = 0x0080;
inline constexpr DWORD SERVICE_USER_DEFINED_CONTROL = 0x0100;
inline constexpr DWORD SERVICE_DELETE = 0x10000;
inline constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;

inline constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;

inline constexpr DWORD SERVICE_AUTO_START = 2;
inline constexpr DWORD SERVICE_DEMAND_START = 3;
inline constexpr DWORD SERVICE_DISABLED = 4;

inline constexpr DWORD SERVICE_ERROR_IGNORE = 0;
inline constexpr DWORD SERVICE_ERROR_NORMAL = 1;

inline constexpr DWORD SERVICE_STOPPED = 1;
inline constexpr DWORD SERVICE_START_PENDING = 2;
inline constexpr DWORD SERVICE_STOP_PENDING = 3;
inline constexpr DWORD SERVICE_RUNNING = 4;
inline constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
inline constexpr DWORD SERVICE_PAUSE_PENDING = 6;
inline constexpr DWORD SERVICE_PAUSED = 7;

inline constexpr DWORD SERVICE_CONTROL_STOP = 1;
inline constexpr DWORD SERVICE_CONTROL_PAUSE = 2;
inline constexpr DWORD SERVICE_CONTROL_CONTINUE = 3;
inline constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;
inline constexpr DWORD SERVICE_CONTROL_SHUTDOWN = 5;
inline constexpr DWORD SERVICE_CONTROL_PARAMCHANGE = 6;
inline constexpr DWORD SERVICE_CONTROL_DEVICEEVENT = 11;
inline constexpr DWORD SERVICE_CONTROL_HARDWAREPROFILECHANGE = 12;
inline constexpr DWORD SERVICE_CONTROL_POWEREVENT = 13;
inline constexpr DWORD SERVICE_CONTROL_SESSIONCHANGE = 14;

// The accepted-controls bits a service reports; interrogate, device events and user codes need none.
inline constexpr DWORD SERVICE_ACCEPT_STOP = 0x1;
inline constexpr DWORD SERVICE_ACCEPT_PAUSE_CONTINUE = 0x2;
inline constexpr DWORD SERVICE_ACCEPT_SHUTDOWN = 0x4;
inline constexpr DWORD SERVICE_ACCEPT_PARAMCHANGE = 0x8;
inline constexpr DWORD SERVICE_ACCEPT_NETBINDCHANGE = 0x10;
inline constexpr DWORD SERVICE_ACCEPT_HARDWAREPROFILECHANGE = 0x20;
inline constexpr DWORD SERVICE_ACCEPT_POWEREVENT = 0x40;
inline constexpr DWORD SERVICE_ACCEPT_SESSIONCHANGE = 0x80;

inline constexpr DWORD SC_STATUS_PROCESS_INFO = 0;

struct SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};

struct SERVICE_STATUS_PROCESS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
    DWORD dwProcessId;
    DWORD dwServiceFlags;
};

// The strings point into the caller's buffer, after the structure. Dependencies are a list of names,
// each with its terminator, ended by an empty one.
struct QUERY_SERVICE_CONFIGW {
    DWORD dwServiceType;
    DWORD dwStartType;
    DWORD dwErrorControl;
    LPWSTR lpBinaryPathName;
    LPWSTR lpLoadOrderGroup;
    DWORD dwTagId;
    LPWSTR lpDependencies;
    LPWSTR lpServiceStartName;
    LPWSTR lpDisplayName;
};

// Null with the last error set. Only the local machine's active database exists; any machine or database
// name is taken to mean it.
PLAT_API SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD desiredAccess);

// Writes the record: 1073 when one of that name exists, 87 for a missing name or command line, 5 when
// the manager handle lacks SC_MANAGER_CREATE_SERVICE. A null display name records the service name; a
// null account records "LocalSystem". The tag and the password are not kept.
PLAT_API SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR serviceName, LPCWSTR displayName,
                                  DWORD desiredAccess, DWORD serviceType, DWORD startType, DWORD errorControl,
                                  LPCWSTR binaryPathName, LPCWSTR loadOrderGroup, DWORD* tagId,
                                  LPCWSTR dependencies, LPCWSTR serviceStartName, LPCWSTR password);

// 1060 when no record has that name (names are case-insensitive).
PLAT_API SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess);

// Removes the record (5 without SERVICE_DELETE, 1060 when it is already gone). A running service's
// record is marked instead (opens and creates answer 1072) and removed once the service has stopped.
PLAT_API BOOL DeleteService(SC_HANDLE service);

// Size rules: a buffer smaller than the record (a null one included) answers 122 and the bytes needed.
PLAT_API BOOL QueryServiceConfigW(SC_HANDLE service, QUERY_SERVICE_CONFIGW* config, DWORD bufferSize,
                                  DWORD* bytesNeeded);

PLAT_API BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);
// Only SC_STATUS_PROCESS_INFO (87 otherwise); a buffer smaller than SERVICE_STATUS_PROCESS answers 122.
PLAT_API BOOL QueryServiceStatusEx(SC_HANDLE service, DWORD infoLevel, BYTE* buffer, DWORD bufferSize,
                                   DWORD* bytesNeeded);

// Stop, pause, continue, interrogate and the user codes 128-255 (87 for any other). The status is filled
// whenever the service runs. A handler's non-zero result answers FALSE with that number; a control the
// service does not accept answers 1052 without reaching it, 1061 while it starts or stops, 1053 when its
// handler does not return within kServiceHandlerBound.
PLAT_API BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);

// Sends any control with its event type and event data (at most 64 KiB, else 87) to the named service's
// handler, as the platform's own sources (shutdown 5, device events 11, power 13, session 14) would:
// TRUE with the handler's result, else FALSE with the errors of ControlService (1060 for no such
// service, 1062 when it does not run or no manager does). `status` may be null.
PLAT_API BOOL SendServiceControl(std::u16string_view serviceName, DWORD control, DWORD eventType,
                                 std::span<const BYTE> eventData, DWORD* handlerResult,
                                 SERVICE_STATUS* status);

// Asks the manager to start the service with these arguments (the manager puts the service name first)
// and waits, at most kServiceStartBound, for it to report RUNNING: TRUE then. FALSE with 1056 when it
// runs, 1058 when it is disabled, 1072 when it is marked for deletion, 2 when its program is no program
// file of the prefix's drives, 1722 when no manager serves the prefix, the service's Win32 exit code
// (1067 when it reported none) when it stopped first, and 1053 when the bound passed.
PLAT_API BOOL StartServiceW(SC_HANDLE service, DWORD argc, LPCWSTR* argv);

// 6 for a handle that is not open.
PLAT_API BOOL CloseServiceHandle(SC_HANDLE handle);

}  // namespace plat
