/*
 * Sets up the service module's name from a built-in one-entry string table, its initial status as
 * a stopped own-process service, and the lookup of the running executable's path.
 */
#include "hal/service/service_module_base.h"

#include <algorithm>
#include <string_view>

namespace {

// The module's string table: the one string the service module loads.
std::u16string_view LoadStringResource(int id) {
    return id == CServiceModuleBase::IDS_SERVICENAME ? std::u16string_view(u"KDXHJ") : std::u16string_view();
}

}  // namespace

CServiceModuleBase::CServiceModuleBase() {
    SetServiceName(LoadStringResource(IDS_SERVICENAME));
    m_status.dwServiceType = plat::SERVICE_WIN32_OWN_PROCESS;
    m_status.dwCurrentState = plat::SERVICE_STOPPED;
}

plat::DWORD CServiceModuleBase::GetModuleFileName(char16_t* buffer, plat::DWORD size) {
    return plat::GetModuleFileNameW(nullptr, buffer, size);
}

void CServiceModuleBase::SetServiceName(std::u16string_view name) {
    // Names longer than 255 characters are cut, so the terminator always fits in the 256-slot
    // buffer. An empty name leaves an empty string.
    const std::size_t length = std::min<std::size_t>(name.size(), kServiceNameLength - 1);
    std::copy_n(name.begin(), length, m_szServiceName);
    m_szServiceName[length] = 0;
}
