// The module's entry points: its work at load, the class object of Scanner_KDX, the unload test and
// registration.
#include "platform/base/export.h"
#include "platform/com/class_factory.h"
#include "qz4hal/module/kdx_scanner.h"
#include "qz4hal/module/qzkdx_registration.h"
#include "support/module_path.h"
#include "support/module_registration.h"

namespace {

using plat::HRESULT;

// The module learns its own handle when it is loaded, before any export is called, so registration names
// the file it was loaded from whatever it is called. Nothing here can fail: the locks are static.
[[gnu::constructor]] void OnProcessAttach() {
    SetOwnModuleHandle();
}

plat::CachedClassFactory& ScannerFactory() {
    static plat::CachedClassFactory factory(&plat::createInstance<CKDX_Scanner>);
    return factory;
}

}  // namespace

extern "C" PLAT_API HRESULT DllGetClassObject(const plat::CLSID& clsid, const plat::IID& iid, void** object) {
    if (clsid == CLSID_Scanner_KDX) return ScannerFactory().QueryInterface(iid, object);
    if (object) *object = nullptr;
    return plat::CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" PLAT_API HRESULT DllCanUnloadNow() {
    return plat::canUnloadModule();
}

extern "C" PLAT_API HRESULT DllRegisterServer() {
    return RegisterQZKDX(plat::RegistrationScope::Machine);
}

extern "C" PLAT_API HRESULT DllUnregisterServer() {
    return UnregisterQZKDX(plat::RegistrationScope::Machine);
}

// "user" in any case registers for the current user alone; a failed install is undone.
extern "C" PLAT_API HRESULT DllInstall(plat::BOOL install, const char16_t* commandLine) {
    return InstallModule(install, commandLine, &RegisterQZKDX, &UnregisterQZKDX);
}
