/*
 * Writes and removes the COM registration of one service instance. UpdateRegistry and
 * UpdateRegistryAppId fill the registrar scripts' placeholders from the identity strings that
 * InitHALInstance sets, and run them through RunScript in the per-user or machine scope.
 * RegisterServer follows the class script with SetCLSID, which writes the class id and the fixed
 * driver values into the device key. RegisterAppId rebuilds the application-id entry: it
 * uninstalls first, then names the service, grants launch and access rights to the registering
 * user, and installs the service last.
 */
#include "hal/scanner/zrn_hal_scanner.h"
#include "hal/service/registry_scripts.h"
#include "hal/service/security_helpers.h"
#include "hal/service/zrn_hal_service_module_t.h"
#include "platform/base/format.h"
#include "platform/base/last_error.h"
#include "platform/com/access_token.h"
#include "platform/kernel/handle.h"
#include "platform/registry/registry.h"
#include "platform/registry/unique_key.h"
#include "support/traced_call.h"

namespace {

// Keeps only the low 32 bits, so that the trace's %08X prints a pointer; the high half of a 64-bit
// pointer is dropped.
plat::DWORD PointerBits(const void* p) {
    return static_cast<plat::DWORD>(reinterpret_cast<std::uintptr_t>(p));
}

// A status of 0 stays 0, which is S_OK; a nonzero status becomes a failure HRESULT, for example 5
// becomes 0x80070005.
plat::HRESULT FromStatus(plat::LSTATUS rc) {
    return plat::HRESULT_FROM_WIN32(static_cast<plat::DWORD>(rc));
}

// The device-key values every registration writes, in their order.
struct DeviceKeyString {
    const char16_t* name;
    const char16_t* text;
};
// SetCLSID writes these values in this order, after HAL_CLSID and before STI_ESC.
constexpr DeviceKeyString kFixedValues[] = {
    {u"INPROC_CLSID", u"{8F2CE1EB-EC4E-493F-9B51-3736F743E2DD}"},
    {u"CONFIG_UI", u"KDXQJ.dll"},
    {u"WIA_DRIVER", u"KDXWIAT.DLL"},
    {u"WIA_UI", u"KDXWUI.DLL"},
    {u"FIRMWARE_UPDATER", u"ZRNFWUpdQT57.exe"},
    {u"COLOR_QA", u"ColorQA.xml"},
};
// Kept apart from kFixedValues because SetCLSID writes it last, after the STI_ESC DWORD.
constexpr DeviceKeyString kImageProcessing{u"IMAGE_PROCESSING", u"OEM1"};

// The byte count includes the terminating NUL, for example "OEM1" is (4 + 1) * 2 = 10 bytes. The
// view must therefore end at a NUL in memory, as the literals and std::u16string arguments passed
// here do.
plat::LSTATUS SetString(plat::HKEY key, const char16_t* name, std::u16string_view text) {
    return plat::RegSetValueExW(key, name, 0, plat::REG_SZ, reinterpret_cast<const plat::BYTE*>(text.data()),
                                static_cast<plat::DWORD>((text.size() + 1) * sizeof(char16_t)));
}

}  // namespace

// The per-user flag decides whether the registrar writes user or machine keys, and RegisterAppId
// and UnregisterAppId choose their roots the same way.
template <class TScanner>
plat::RegistrationScope CZRNHALServiceModuleT<TScanner>::Scope() const {
    return m_Service.m_bPerUser ? plat::RegistrationScope::User : plat::RegistrationScope::Machine;
}

// Both directions go through the same replacements and scope; a failure is logged together with
// the registrar's error text and returned unchanged.
template <class TScanner>
plat::HRESULT CZRNHALServiceModuleT<TScanner>::RunScript(std::u16string_view script,
                                                         std::span<const plat::Replacement> replacements,
                                                         bool bRegister) {
    std::u16string error;
    const plat::HRESULT hr = bRegister ? plat::registerScript(script, replacements, Scope(), &error)
                                       : plat::unregisterScript(script, replacements, Scope(), &error);
    if (FAILED(hr)) LogError(u"Registration script failed: hr = 0x%08X %s", hr, error);
    return hr;
}

// An empty m_strMODULE stays empty rather than becoming a pair of quotes. A path such as C:\A
// B\x.exe becomes "C:\A B\x.exe", quotes included.
template <class TScanner>
plat::HRESULT CZRNHALServiceModuleT<TScanner>::UpdateRegistry(bool bRegister) {
    // An executable's path is quoted, as its LocalServer32 command line needs with blanks in the path.
    const std::u16string module = m_strMODULE.empty() ? std::u16string() : u"\"" + m_strMODULE + u"\"";
    // Each name fills the %NAME% placeholders of kRegistryClassScript.
    const plat::Replacement replacements[] = {
        {u"SHORT_NAME", m_strSHORT_NAME},
        {u"INSTANCE_NUMBER", m_strINSTANCE_NUMBER},
        {u"APPID", m_strAPPID},
        {u"HAL_CLSID", m_strHAL_CLSID},
        {u"TLB_ID", m_strTLB_ID},
        {u"MODULE", module},
        {u"ZRN_HAL_CATEGORY_ID", m_strZRN_HAL_CATEGORY_ID},
    };
    return RunScript(kRegistryClassScript, replacements, bRegister);
}

template <class TScanner>
plat::HRESULT CZRNHALServiceModuleT<TScanner>::UpdateRegistryAppId(bool bRegister) {
    const plat::Replacement replacements[] = {{u"APPID", m_strAPPID}, {u"HAL_NAME", m_strHAL_NAME}};
    return RunScript(kRegistryAppIdScript, replacements, bRegister);
}

template <class TScanner>
plat::HRESULT CZRNHALServiceModuleT<TScanner>::RegisterServer(plat::BOOL bRegTypeLib,
                                                              const plat::CLSID* pCLSID) {
    plat::HRESULT hr = plat::E_FAIL;
    TracedCall trace(*this, u"CZRNHALServiceModuleT::RegisterServer");
    trace.input(&hr, u"BOOL bRegTypeLib = %d, const CLSID* pCLSID = 0x%08X", bRegTypeLib,
                PointerBits(pCLSID));
    trace.outputs({{u"hr = 0x%08X", &hr, PARAM_LONG}});
    // Only this instance's class: the other nine belong to the other copies, the type library to nobody.
    hr = UpdateRegistry(true);
    // The device key is written only after the class script succeeded.
    if (SUCCEEDED(hr)) hr = SetCLSID();
    return hr;
}

// Undoes only the class script; the values that SetCLSID wrote into the device key are left in
// place.
template <class TScanner>
plat::HRESULT CZRNHALServiceModuleT<TScanner>::UnregisterServer(plat::BOOL bUnRegTypeLib,
                                                                const plat::CLSID* pCLSID) {
    plat::HRESULT hr = plat::E_FAIL;
    TracedCall trace(*this, u"CZRNHALServiceModuleT::UnregisterServer");
    trace.input(&hr, u"BOOL bUnRegTypeLib = %d, const CLSID* pCLSID = 0x%08X", bUnRegTypeLib,
                PointerBits(pCLSID));
    trace.outputs({{u"hr = 0x%08X", &hr, PARAM_LONG}});
    hr = UpdateRegistry(false);
    return hr;
}

// Returns E_FAIL only when there is no device key path or that key cannot be opened under
// HKEY_LOCAL_MACHINE, which is used whatever the registration scope. Once the key is open, the
// result is S_OK even if some writes fail.
template <class TScanner>
plat::HRESULT CZRNHALServiceModuleT<TScanner>::SetCLSID() {
    plat::HRESULT hr = plat::E_FAIL;
    TracedCall trace(*this, u"CZRNHALScannerServiceModule::SetCLSID");
    trace.input(&hr);
    plat::UniqueKey key;
    if (m_strDeviceKey.empty() ||
        plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, m_strDeviceKey.c_str(), 0,
                            plat::KEY_READ | plat::KEY_CREATE_SUB_KEY | plat::KEY_SET_VALUE, key.out()) != 0)
        return hr = plat::E_FAIL;
    const plat::GUID& g = m_HAL_CLSID;
    // Prints the GUID as braced, upper-case hex; a class id that failed to parse in
    // InitHALInstance prints as all zeros.
    const std::u16string clsid = plat::FormatW(u"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                                               g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                                               g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    // Each value is written whatever became of the one before; a failure is only logged.
    const auto check = [this](const char16_t* name, plat::LSTATUS rc) {
        if (rc != 0) LogError(u"SetCLSID: cannot write %s (%d)", name, rc);
    };
    check(u"HAL_CLSID", SetString(key.get(), u"HAL_CLSID", clsid));
    for (const DeviceKeyString& value : kFixedValues)
        check(value.name, SetString(key.get(), value.name, value.text));
    // Copied into a local DWORD so that the pointer and the size passed below describe exactly the
    // four bytes REG_DWORD expects.
    const plat::DWORD stiEsc = m_dwSTI_ESC;
    check(u"STI_ESC", plat::RegSetValueExW(key.get(), u"STI_ESC", 0, plat::REG_DWORD,
                                           reinterpret_cast<const plat::BYTE*>(&stiEsc), sizeof stiEsc));
    check(kImageProcessing.name, SetString(key.get(), kImageProcessing.name, kImageProcessing.text));
    return hr = plat::S_OK;
}

template <class TScanner>
plat::HRESULT CZRNHALServiceModuleT<TScanner>::RegisterAppId(bool bService) {
    plat::HRESULT hr = plat::E_FAIL;
    TracedCall trace(*this, u"CZRNHALServiceModuleT::RegisterAppId");
    trace.input(&hr, u"bool bService = %d", static_cast<int>(bService));
    // The service is uninstalled before anything is written, and a failure there stops the
    // registration with nothing changed.
    if (!Uninstall()) return hr = plat::E_FAIL;
    hr = UpdateRegistryAppId(true);
    if (FAILED(hr)) return hr;

    plat::UniqueKey appIds;
    // Per user, the AppID parent key is created if it is missing. Per machine,
    // HKEY_CLASSES_ROOT\AppID must already exist, because it is only opened.
    plat::LSTATUS rc =
        m_Service.m_bPerUser
            ? plat::RegCreateKeyExW(plat::HKEY_CURRENT_USER, u"Software\\Classes\\AppID", 0, nullptr, 0,
                                    plat::KEY_WRITE, nullptr, appIds.out(), nullptr)
            : plat::RegOpenKeyExW(plat::HKEY_CLASSES_ROOT, u"AppID", 0, plat::KEY_WRITE, appIds.out());
    if (rc != 0) return hr = FromStatus(rc);
    plat::UniqueKey appId;
    rc = plat::RegCreateKeyExW(appIds.get(), m_strAPPID.c_str(), 0, nullptr, 0, plat::KEY_ALL_ACCESS, nullptr,
                               appId.out(), nullptr);
    if (rc != 0) return hr = FromStatus(rc);
    // The old LocalService value is removed before bService is checked, so a registration without
    // a service leaves none behind. The result is ignored, because an absent value is fine.
    plat::RegDeleteValueW(appId.get(), u"LocalService");
    if (!bService) return hr = plat::S_OK;

    rc = SetString(appId.get(), u"LocalService", m_Service.ServiceName());
    if (rc != 0) return hr = FromStatus(rc);
    // Owner and group: the registering account.
    plat::HANDLE token = nullptr;
    if (!plat::OpenProcessToken(plat::GetCurrentProcess(), plat::TOKEN_QUERY, &token))
        return hr = LastErrorResult();
    // Closes the token on every return below.
    const plat::UniqueHandle tokenOwner(token);
    std::vector<plat::BYTE> info;
    // The SID points into info, so info must outlive its use in MakeComSecurity.
    const plat::PSID user = TokenSid(token, plat::TokenUser, info);
    if (!user) return hr = LastErrorResult();
    if (!plat::IsValidSid(user)) {
        // The application id must not name a service that is never installed.
        plat::RegDeleteValueW(appId.get(), u"LocalService");
        return hr = plat::E_FAIL;
    }
    std::vector<plat::BYTE> permissions;
    hr = MakeComSecurity(user, user, permissions);
    if (FAILED(hr)) return hr;
    // Both values get the same block with the user as owner and group. Each old value is deleted
    // before the new one is written; if the second write fails, the first has already been
    // replaced.
    for (const char16_t* name : {u"LaunchPermission", u"AccessPermission"}) {
        plat::RegDeleteValueW(appId.get(), name);
        rc = plat::RegSetValueExW(appId.get(), name, 0, plat::REG_BINARY, permissions.data(),
                                  static_cast<plat::DWORD>(permissions.size()));
        if (rc != 0) return hr = FromStatus(rc);
    }
    // Installation comes last, after the application id names the service and carries its
    // permissions.
    return hr = Install() ? plat::S_OK : plat::E_FAIL;
}

// Uninstalls first, removes LocalService when the AppID key opens (a missing key is skipped), and
// then undoes the AppID script.
template <class TScanner>
plat::HRESULT CZRNHALServiceModuleT<TScanner>::UnregisterAppId() {
    if (!Uninstall()) return plat::E_FAIL;
    plat::UniqueKey appId;
    const std::u16string path =
        (m_Service.m_bPerUser ? u"Software\\Classes\\AppID\\" : u"AppID\\") + m_strAPPID;
    if (plat::RegOpenKeyExW(m_Service.m_bPerUser ? plat::HKEY_CURRENT_USER : plat::HKEY_CLASSES_ROOT,
                            path.c_str(), 0, plat::KEY_WRITE, appId.out()) == 0)
        plat::RegDeleteValueW(appId.get(), u"LocalService");
    return UpdateRegistryAppId(false);
}

// The bodies live in this file, so these instantiations are the only ones callers can link to.
template plat::HRESULT CZRNHALServiceModuleT<CZRNHALScanner>::UpdateRegistry(bool);
template plat::HRESULT CZRNHALServiceModuleT<CZRNHALScanner>::UpdateRegistryAppId(bool);
template plat::HRESULT CZRNHALServiceModuleT<CZRNHALScanner>::RegisterServer(plat::BOOL, const plat::CLSID*);
template plat::HRESULT CZRNHALServiceModuleT<CZRNHALScanner>::UnregisterServer(plat::BOOL,
                                                                               const plat::CLSID*);
template plat::HRESULT CZRNHALServiceModuleT<CZRNHALScanner>::SetCLSID();
template plat::HRESULT CZRNHALServiceModuleT<CZRNHALScanner>::RegisterAppId(bool);
template plat::HRESULT CZRNHALServiceModuleT<CZRNHALScanner>::UnregisterAppId();
