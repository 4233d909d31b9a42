#pragma once
#include <string>
#include "platform/base/types.h"

// The service and process helpers of the HAL service. They report their own failures only in
// CoInstaller.log (co_installer_log.h); callers see the result flags.

// A locally unique id, as privileges are named by.
struct LUID {
    plat::DWORD LowPart = 0;
    plat::LONG HighPart = 0;
};

inline constexpr plat::DWORD kStopServiceTimeoutMs = 15000;

// True when HKLM\SYSTEM\CurrentControlSet\services\<name> opens for reading; otherwise logs
// "The service %s is not installed".
bool IsServiceInstalled(const std::u16string& name);

// Sends the stop control and polls the state about once a second; after 15000 ms kills the service's
// process. True only when the last state read is stopped.
bool StopService(const std::u16string& name);

// Terminates the process. A pid is resolved to a process descriptor once (pidfd) and the signal goes
// through it, so a pid reused by another process is never hit. The debug-privilege steps of the platform
// have nothing to act on here: they succeed and log nothing.
void KillTheProcess(plat::DWORD processId);

// Enables or disables one privilege of the token; here every token may already do what it can, so this
// succeeds for any token and privilege.
bool SetThePrivilege(plat::HANDLE token, plat::BOOL enable, const LUID* privilege);

// "SERVICE_STOPPED %08X" ... "SERVICE_PAUSED %08X", else "Undefine %08X".
std::u16string ServiceStateText(plat::DWORD state);
// "SERVICE_BOOT_START %08X" ... "SERVICE_DISABLED %08X", else "Undefine %08X".
std::u16string ServiceStartTypeText(plat::DWORD startType);

namespace detail {

// The clock and the pause between status polls of StopService, replaceable so the time-out path can be
// tested without waiting fifteen seconds.
struct StopServiceTiming {
    plat::DWORD (*ticks)();
    void (*pause)();
};
bool StopServiceWith(const std::u16string& name, const StopServiceTiming& timing);

}  // namespace detail
