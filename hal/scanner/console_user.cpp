// The scanner object's console-session operations: who sits at the console, for the LCD pages.
#include <algorithm>
#include <string>
#include <vector>
#include "framework/include/session_agent.h"
#include "hal/scanner/registry_string_value.h"
#include "hal/scanner/zrn_hal_scanner_base.h"
#include "platform/base/hresult.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/kernel/process_executables.h"

namespace {

constexpr char16_t kWinlogonKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
constexpr char16_t kZrnKey[] = u"SOFTWARE\\Brantomel\\ZRN";
constexpr std::size_t kShellBytes = 256;
constexpr std::size_t kUserSidCharacters = 260;  // with the terminating zero

}  // namespace

bool CZRNHALScannerBase::IsUserShellRunning() {
    std::u16string shell;
    if (!ReadStringValue<kShellBytes / sizeof(char16_t)>(plat::HKEY_LOCAL_MACHINE, kWinlogonKey, 0, u"Shell",
                                                         false, shell) ||
        shell.empty())
        return true;
    std::vector<plat::ProcessExecutable> processes;
    if (plat::listProcessExecutables(processes) != 0) return false;
    return std::any_of(processes.begin(), processes.end(), [&shell](const plat::ProcessExecutable& process) {
        return plat::sameExecutableName(process.name, shell);
    });
}

std::u16string CZRNHALScannerBase::GetConsoleUserSid() {
    std::u16string sid;
    // Taken as stored: an expandable string is not expanded.
    if (ReadStringValue<kUserSidCharacters>(plat::HKEY_LOCAL_MACHINE, kZrnKey, plat::KEY_WOW64_64KEY,
                                            u"CurrentUserSID", true, sid) &&
        !sid.empty())
        return sid;
    // The agent is created only while the shell runs: before that nobody is logged on at the console.
    if (!IsUserShellRunning()) return {};
    plat::ComPtr<ISessionAgent> agent;
    if (plat::FAILED(CreateInConsoleSession(CLSID_SessionAgent, IID_ISessionAgent, agent.outVoid())) ||
        !agent)
        return {};
    plat::ComPtr<ISessionAgentProperties> properties;
    if (agent.as(properties) != plat::S_OK) return {};
    plat::Bstr value;
    if (plat::FAILED(properties->GetProperty(plat::Bstr(u"UserSID").get(), value.out())) || !value.get())
        return {};
    return std::u16string(value.get(), plat::SysStringLen(value.get()));
}
