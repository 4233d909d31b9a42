// The module's entry points: its work at load, the class object of ZRNHALKDXInProc, the unload test and
// registration.
#include <cctype>
#include <string_view>
#include "inproc/kdxip_registration.h"
#include "inproc/zrn_hal_kdx_inproc.h"
#include "platform/base/export.h"
#include "platform/com/class_factory.h"
#include "platform/files/module.h"
#include "support/diagnostics.h"
#include "support/module_path.h"
#include "support/path_setup.h"

namespace {

using plat::HRESULT;

// What the module does when it is loaded into a process, before any export is called: it learns its own
// handle, and the maker's shared modules become findable by bare name once per process. Nothing here
// can fail.
[[gnu::constructor]] void OnProcessAttach() {
    plat::HMODULE self = nullptr;
    if (plat::GetModuleHandleExW(
            plat::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | plat::GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<const char16_t*>(&OnProcessAttach), &self))
        SetModuleHandle(self);
    AddMakerCommonFilesToPath(kMakerPathMarker);
}

bool IsUser(const char16_t* commandLine) {
    constexpr std::u16string_view kUser = u"user";
    if (!commandLine) return false;
    const std::u16string_view text(commandLine);
    if (text.size() != kUser.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i] >= u'A' && text[i] <= u'Z' ? static_cast<char16_t>(text[i] + 32) : text[i];
        if (c != kUser[i]) return false;
    }
    return true;
}

}  // namespace

extern "C" PLAT_API HRESULT DllGetClassObject(const plat::CLSID& clsid, const plat::IID& iid, void** object) {
    StartDiagnostics(u"Brantomel", u"KDXIPHAL");
    if (clsid == CLSID_ZRNHALKDXInProc)
        return plat::getClassFactory(&plat::createInstance<CZRNHALKDXInProc>, iid, object);
    if (object) *object = nullptr;
    return plat::CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" PLAT_API HRESULT DllCanUnloadNow() {
    if (plat::canUnloadModule() != plat::S_OK) return plat::S_FALSE;
    StopDiagnostics();
    return plat::S_OK;
}

extern "C" PLAT_API HRESULT DllRegisterServer() {
    return RegisterKDXIP(plat::RegistrationScope::Machine);
}

extern "C" PLAT_API HRESULT DllUnregisterServer() {
    return UnregisterKDXIP(plat::RegistrationScope::Machine);
}

// "user" in any case registers for the current user alone; a failed install is undone.
extern "C" PLAT_API HRESULT DllInstall(plat::BOOL install, const char16_t* commandLine) {
    const plat::RegistrationScope scope =
        IsUser(commandLine) ? plat::RegistrationScope::User : plat::RegistrationScope::Machine;
    if (!install) return UnregisterKDXIP(scope);
    const HRESULT hr = RegisterKDXIP(scope);
    if (plat::FAILED(hr)) UnregisterKDXIP(scope);
    return hr;
}
