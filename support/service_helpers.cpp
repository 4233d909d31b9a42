/*
 * Stops a named service through the service manager and logs each step to the co-installer log. It
 * checks for the service's key under the services registry key and sends a stop control. It then
 * polls the state until the state leaves the pending range, a query fails, or the timeout passes;
 * on timeout the service's process is killed. StopServiceWith takes its clock and its pause from
 * the caller, and StopService fills them with a millisecond tick count and a one-second
 * message-pumping wait. The kill goes through a process descriptor and reports errors in the
 * platform's numbering.
 */
#include "support/service_helpers.h"

#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include "platform/base/last_error.h"
#include "platform/base/unique_fd.h"
#include "platform/base/win32_error.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/registry/registry.h"
#include "platform/service/service_control.h"
#include "support/co_installer_log.h"
#include "support/message_pump.h"
#include "support/service_manager.h"

namespace {

using plat::SERVICE_PAUSE_PENDING;
using plat::SERVICE_START_PENDING;
using plat::SERVICE_STOPPED;

plat::DWORD tickCount() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Truncated to 32 bits, so it wraps, but the unsigned subtraction in StopServiceWith still
    // gives the right span: start 0xFFFFFF00 and now 0x64 give 0x164, which is 356 ms.
    return static_cast<plat::DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// The pause between two status polls: 1000 ms on an event that nothing sets. This is the one place where
// the message-pumping wait of the service thread belongs once the kernel objects exist, so that a stop
// requested from the service thread keeps dispatching its messages meanwhile.
// A second between status polls, in which the thread's messages keep running.
void WaitBetweenStatusPolls() {
    const plat::UniqueHandle never(plat::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // Without the event there is no pause, and the polls then follow each other at once.
    if (never) WaitWithMessagePump(never.get(), 1000);
}

const LUID kDebugPrivilege{20, 0};  // "SeDebugPrivilege"

int openProcess(plat::DWORD processId, plat::UniqueFd& process) {
    // The descriptor names that one process, so a signal sent through it cannot reach a later
    // process that reuses the pid.
    const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(processId), 0);
    if (fd < 0) return errno;
    process.reset(static_cast<int>(fd));
    return 0;
}

// The platform's numbers for opening and terminating a process: a pid that names no process is an
// invalid parameter, as on the platform.
plat::DWORD processError(int err) {
    return err == ESRCH ? plat::ERROR_INVALID_PARAMETER : plat::win32FromErrno(err);
}

}  // namespace

bool IsServiceInstalled(const std::u16string& name) {
    const std::u16string path = std::u16string(kServicesKey) + name;
    plat::HKEY key = nullptr;
    // Only the presence of the service's key counts, and the key is closed at once.
    if (plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, path.c_str(), 0, plat::KEY_READ, &key) == 0) {
        plat::RegCloseKey(key);
        return true;
    }
    CoInstallerLog(u"The service %s is not installed", name);
    return false;
}

bool StopService(const std::u16string& name) {
    return detail::StopServiceWith(name, {&tickCount, &WaitBetweenStatusPolls});
}

bool detail::StopServiceWith(const std::u16string& name, const StopServiceTiming& timing) {
    CoInstallerLog(u"Attempt to stop service %s", name);
    if (!IsServiceInstalled(name)) return false;
    const std::unique_ptr<ServiceManager> manager = OpenServiceManager();
    if (!manager) {
        CoInstallerLog(u"Failed to open service manager with error %08X", plat::GetLastError());
        return false;
    }
    const std::unique_ptr<ServiceHandle> service = manager->openService(name);
    if (!service) {
        CoInstallerLog(u"Failed to open Service %s with error %08X", name, plat::GetLastError());
        return false;
    }
    if (const auto startType = service->startType())
        CoInstallerLog(u"StopService QueryServiceConfig %s ServiceType: %s", name,
                       ServiceStartTypeText(*startType));
    // Whether the control is accepted is not checked; the polled state alone decides the result.
    service->control(SERVICE_CONTROL_STOP);

    const plat::DWORD start = timing.ticks();
    plat::DWORD lastState = 0;
    // The loop also ends when a status query fails, and then the last state seen decides. A first
    // query that fails leaves 0, which is not stopped.
    while (const auto status = service->queryStatus()) {
        lastState = status->currentState;
        const plat::DWORD elapsed = timing.ticks() - start;
        CoInstallerLog(u"StopService-QueryServiceStatusEx: %s state: %s (dwCurrent-dwStart):%i dwTimeOut:%i",
                       name, ServiceStateText(lastState), static_cast<int>(elapsed),
                       static_cast<int>(kStopServiceTimeoutMs));
        // The timeout is checked before the state, so on reaching it the process is killed and the
        // loop ends.
        if (elapsed >= kStopServiceTimeoutMs) {
            CoInstallerLog(u"StopService %s  TimeOut", name);
            KillTheProcess(status->processId);
            break;
        }
        // Keeps polling through the pending and running states, the second to sixth entries of
        // ServiceStateText's table; stopped, paused or an unknown state ends the loop.
        if (lastState < SERVICE_START_PENDING || lastState > SERVICE_PAUSE_PENDING) break;
        timing.pause();
    }
    CoInstallerLog(u"StopService-QueryServiceStatusEx: %s state: %s", name, ServiceStateText(lastState));
    return lastState == SERVICE_STOPPED;
}

void KillTheProcess(plat::DWORD processId) {
    // No thread token to open or impersonate here; the privilege is "enabled" on the process's own.
    plat::HANDLE token = nullptr;
    const bool privileged = SetThePrivilege(token, plat::TRUE, &kDebugPrivilege);
    if (!privileged)
        CoInstallerLog(u"KillTheProcess Set debug privilege failed with 0x%08X", plat::GetLastError());

    plat::UniqueFd process;
    if (int err = openProcess(processId, process)) {
        CoInstallerLog(u"KillTheProcess Open Process failed with 0x%08X", processError(err));
    } else if (::syscall(SYS_pidfd_send_signal, process.get(), SIGKILL, nullptr, 0) == 0) {
        CoInstallerLog(u"KillTheProcess Terminate Process successful.");
    } else {
        CoInstallerLog(u"KillTheProcess Terminate Process failed with 0x%08X", processError(errno));
    }
    // The privilege is turned off again only when turning it on succeeded.
    if (privileged) SetThePrivilege(token, plat::FALSE, &kDebugPrivilege);
}

bool SetThePrivilege(plat::HANDLE /*token*/, plat::BOOL /*enable*/, const LUID* /*privilege*/) {
    return true;
}

std::u16string ServiceStateText(plat::DWORD state) {
    static constexpr const char16_t* kTexts[] = {
        u"SERVICE_STOPPED %08X", u"SERVICE_START_PENDING %08X",    u"SERVICE_STOP_PENDING %08X",
        u"SERVICE_RUNNING %08X", u"SERVICE_CONTINUE_PENDING %08X", u"SERVICE_PAUSE_PENDING %08X",
        u"SERVICE_PAUSED %08X",
    };
    // States 1 to 7 index the table from 0: state 4 gives "SERVICE_RUNNING 00000004", and 9 gives
    // "Undefine 00000009".
    return FormatStringC(state >= 1 && state <= 7 ? kTexts[state - 1] : u"Undefine %08X", state);
}

std::u16string ServiceStartTypeText(plat::DWORD startType) {
    static constexpr const char16_t* kTexts[] = {
        u"SERVICE_BOOT_START %08X",   u"SERVICE_SYSTEM_START %08X", u"SERVICE_AUTO_START %08X",
        u"SERVICE_DEMAND_START %08X", u"SERVICE_DISABLED %08X",
    };
    // Start types index the table from 0, so 2 gives "SERVICE_AUTO_START 00000002" and 5 falls to
    // "Undefine".
    return FormatStringC(startType <= 4 ? kTexts[startType] : u"Undefine %08X", startType);
}
