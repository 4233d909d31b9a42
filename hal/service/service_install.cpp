/*
 * Installs, detects and removes the Windows service that runs this executable, using the service
 * name held by the module. IsInstalled is the shared check: Install returns early when the service
 * already exists, and Uninstall returns early when it does not. Every failure after the service
 * manager is opened is shown to the user in a message box.
 */
#include "hal/scanner/zrn_hal_scanner.h"
#include "hal/service/zrn_hal_service_module_t.h"
#include "platform/base/last_error.h"
#include "platform/base/message_box.h"
#include "platform/service/unique_service_handle.h"
#include "support/traced_call.h"

// Registration runs interactively, so its service failures are told in message boxes under the service's
// name.
template <class TScanner>
void CZRNHALServiceModuleT<TScanner>::MessageBox(const char16_t* text) {
    plat::MessageBoxW(nullptr, text, m_Service.ServiceName(), plat::MB_OK);
}

template <class TScanner>
plat::BOOL CZRNHALServiceModuleT<TScanner>::IsInstalled() {
    // Connect access is enough to look the service up. If the manager cannot be opened, the
    // service reads as not installed.
    const plat::UniqueServiceHandle manager(plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_CONNECT));
    if (!manager) return plat::FALSE;
    const plat::UniqueServiceHandle service(
        plat::OpenServiceW(manager.get(), m_Service.ServiceName(), plat::SERVICE_QUERY_CONFIG));
    return service ? plat::TRUE : plat::FALSE;
}

template <class TScanner>
plat::BOOL CZRNHALServiceModuleT<TScanner>::Install() {
    bool installed = false;
    TracedCall trace(*this, u"CZRNHALServiceModuleT::Install");
    trace.input(&installed);
    // Assigning to `installed` records the outcome handed to the trace, and the same assignment
    // supplies the TRUE result.
    if (IsInstalled()) return installed = true;

    // One extra slot at each end holds the quotes. For example, a 20-character path fills slots
    // 1–20, the quotes go in slots 0 and 21, and the zero already in slot 22 terminates the
    // string.
    char16_t path[plat::MAX_PATH + 2] = {};
    const plat::DWORD length =
        m_Service.GetModuleFileName(path + 1, static_cast<plat::DWORD>(plat::MAX_PATH));
    // A length of MAX_PATH or more means the name was cut, so no command line is built.
    if (length == 0 || length >= plat::MAX_PATH) return plat::FALSE;
    path[0] = u'"';
    path[length + 1] = u'"';

    const plat::UniqueServiceHandle manager(
        plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        MessageBox(u"Could not open Service Manager");
        return plat::FALSE;
    }
    const plat::UniqueServiceHandle service(plat::CreateServiceW(
        manager.get(), m_Service.ServiceName(), m_Service.ServiceName(), plat::SERVICE_ALL_ACCESS,
        plat::SERVICE_WIN32_OWN_PROCESS, plat::SERVICE_AUTO_START, plat::SERVICE_ERROR_NORMAL, path, nullptr,
        nullptr, u"RPCSS\0", nullptr, nullptr));
    if (!service) {
        MessageBox(u"Could not start service");
        return plat::FALSE;
    }
    return installed = true;
}

template <class TScanner>
plat::BOOL CZRNHALServiceModuleT<TScanner>::Uninstall() {
    if (!IsInstalled()) return plat::TRUE;
    const plat::UniqueServiceHandle manager(plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_CONNECT));
    if (!manager) {
        MessageBox(u"Could not open Service Manager");
        return plat::FALSE;
    }
    const plat::UniqueServiceHandle service(plat::OpenServiceW(manager.get(), m_Service.ServiceName(),
                                                               plat::SERVICE_STOP | plat::SERVICE_DELETE));
    if (!service) {
        MessageBox(u"Could not open service");
        return plat::FALSE;
    }
    plat::SERVICE_STATUS status{};
    // A service that is not running, or that cannot take a stop now, is still deleted without a
    // message box.
    if (!plat::ControlService(service.get(), plat::SERVICE_CONTROL_STOP, &status)) {
        const plat::DWORD error = plat::GetLastError();
        if (error != plat::ERROR_SERVICE_NOT_ACTIVE && error != plat::ERROR_SERVICE_CANNOT_ACCEPT_CTRL)
            MessageBox(u"Could not stop service");
    }
    if (plat::DeleteService(service.get())) return plat::TRUE;
    MessageBox(u"Could not delete service");
    return plat::FALSE;
}

// The members are defined in this source file, so only these instantiations for CZRNHALScanner
// exist for other translation units.
template void CZRNHALServiceModuleT<CZRNHALScanner>::MessageBox(const char16_t*);
template plat::BOOL CZRNHALServiceModuleT<CZRNHALScanner>::IsInstalled();
template plat::BOOL CZRNHALServiceModuleT<CZRNHALScanner>::Install();
template plat::BOOL CZRNHALServiceModuleT<CZRNHALScanner>::Uninstall();
