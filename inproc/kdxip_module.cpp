// The module's entry points: its work at load, the class object of ZRNHALKDXInProc, the unload test and
// registration.
#include "inproc/kdxip_registration.h"
#include "inproc/zrn_hal_kdx_inproc.h"
#include "platform/base/export.h"
#include "platform/com/class_factory.h"
#include "support/diagnostics.h"
#include "support/module_path.h"
#include "support/module_registration.h"
#include "support/path_setup.h"

namespace {

using plat::HRESULT;

// What the module does when it is loaded into a process, before any export is called: it learns its own
// handle, and the maker's shared modules become findable by bare name once per process. Nothing here
// can fail.
[[gnu::constructor]] void OnProcessAttach() {
    SetOwnModuleHandle();
    AddMakerCommonFilesToPath(kMakerPathMarker);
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
    return InstallModule(install, commandLine, &RegisterKDXIP, &UnregisterKDXIP);
}
