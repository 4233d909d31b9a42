#include "framework/session_agent/session_agent_object.h"

#include <cerrno>
#include <csignal>
#include <new>
#include <optional>
#include <string>
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/base/win32_error.h"
#include "platform/com/console_session.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/process_executables.h"
#include "platform/kernel/process_start.h"

namespace sessionagent {

using namespace plat;

namespace {

HRESULT fromErrno(int err) {
    return HRESULT_FROM_WIN32(win32FromErrno(err));
}

}  // namespace

HRESULT SessionAgent::StartProgram(BSTR commandLine, DWORD* processId) {
    if (!processId) return E_POINTER;
    *processId = 0;
    try {
        std::u16string line(commandLine ? commandLine : u"", SysStringLen(commandLine));
        STARTUPINFOW startup{sizeof(startup)};
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &started))
            return HRESULT_FROM_WIN32(GetLastError());
        // The program is not ours to wait for: it outlives the agent.
        CloseHandle(started.hProcess);
        *processId = started.dwProcessId;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT SessionAgent::EndProgram(BSTR executableName, DWORD processId) {
    try {
        // The descriptor pins the process the name was read from: a process that reused the id after the
        // named one ended can neither pass the check nor receive the signal.
        UniquePidfd process;
        std::u16string running;
        if (const int err = openProcessExecutable(processId, process, running))
            return err == ESRCH ? E_INVALIDARG : fromErrno(err);
        const std::u16string_view named(executableName ? executableName : u"", SysStringLen(executableName));
        if (!sameExecutableName(named, running)) return E_ACCESSDENIED;
        const int err = signalProcessDescriptor(process, SIGKILL);
        return err == 0 ? S_OK : fromErrno(err);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT SessionAgent::GetProperty(BSTR name, BSTR* value) {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (std::u16string_view(name ? name : u"", SysStringLen(name)) != u"UserSID") return E_INVALIDARG;
    try {
        // The console user's key under HKEY_USERS is named by the user's decimal id.
        const std::optional<DWORD> user = consoleUserId();
        *value = Bstr(user ? toUtf16(std::to_string(*user)) : std::u16string()).detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace sessionagent
