#pragma once
#include <functional>
#include <span>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/service/service_control.h"

// The service side of the manager: what a service process runs. The manager starts the process with a
// channel (a socket at the descriptor named by KDX_SERVICE_CHANNEL); the dispatcher reads the start and
// the controls from it and reports the service's status over it.
namespace plat {

using LPSERVICE_MAIN_FUNCTIONW = void (*)(DWORD argc, LPWSTR* argv);
using LPHANDLER_FUNCTION_EX = DWORD (*)(DWORD control, DWORD eventType, void* eventData, void* context);

struct SERVICE_TABLE_ENTRYW {
    LPWSTR lpServiceName;
    LPSERVICE_MAIN_FUNCTIONW lpServiceProc;
};

struct SERVICE_STATUS_HANDLE__;
using SERVICE_STATUS_HANDLE = SERVICE_STATUS_HANDLE__*;

// Runs the first service of the table (a table of one service, ended by an entry of nulls): its main
// function on a new thread (with its message queue) with the argument vector the manager sent (the
// service name first), while the calling thread delivers the controls to the registered handler, one at
// a time in arrival order. Returns TRUE once the main function has returned, reporting STOPPED first if
// the service did not. SIGTERM to the process arrives as the stop control. FALSE with 1063 in a process
// the manager did not start (no channel), 1056 when a dispatcher already ran, 87 for an empty table.
// Main thread.
PLAT_API BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* table);

// The status handle of the dispatched service, whose handler gets every control from now on. Null with
// 1060 for another name, 1063 when no dispatcher runs. Any thread.
PLAT_API SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(LPCWSTR serviceName,
                                                             LPHANDLER_FUNCTION_EX handler, void* context);

// Reports the status (state 1 stopped to 7 paused, accepted controls, exit codes, check point, wait
// hint) to the manager; once it returns, every process reads it. FALSE with 6 for another handle, 87 for
// another state. Any thread.
PLAT_API BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS* status);

}  // namespace plat

namespace plat::detail {
// Puts a control on the dispatcher's queue as if the manager had sent it (no answer goes back): the way
// the platform's own sources (device events) reach the handler. `stillWanted`, when given, is asked on
// the dispatching thread right before the handler would run, and a false answer drops the control: a
// notification queued before its registration ended never arrives after it. False when no dispatcher
// runs. Any thread.
PLAT_API bool postServiceControl(DWORD control, DWORD eventType, std::span<const BYTE> eventData,
                                 std::function<bool()> stillWanted = {});

// True when `handle` is the status handle of this process's running dispatcher. Any thread.
PLAT_API bool isServiceStatusHandle(SERVICE_STATUS_HANDLE handle);
}  // namespace plat::detail
