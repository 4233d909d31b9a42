/*
 * Implements the four in-process server exports over the module's servedClasses() list.
 * DllGetClassObject finds a class by CLSID and hands its create function to the platform factory.
 * Registration builds one script naming every listed class and applies it machine-wide, filling in
 * this module's own file path, which it finds from an address inside its code.
 */
#include "framework/inproc_module/served_classes.h"

#include <string>
#include "platform/base/export.h"
#include "platform/com/guid.h"
#include "platform/com/registrar.h"
#include "platform/files/module.h"

namespace framework {
namespace {

using namespace plat;

// The module this code is linked into, found by an address inside it.
std::u16string modulePath() {
    // The unchanged-refcount flag means no matching release is needed; the function's own address,
    // cast to the wide-string pointer the call takes, picks out this module.
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<const char16_t*>(&modulePath), &self))
        return {};
    char16_t path[1024];
    // A failed call returns 0 and a path of 1024 or more characters is truncated; both give an
    // empty string, which registration turns into E_FAIL.
    const DWORD length = GetModuleFileNameW(self, path, 1024);
    return length < 1024 ? std::u16string(path, length) : std::u16string();
}

std::u16string registrationScript(std::span<const ServedClass> classes) {
    std::u16string script = u"keep key \"CLSID\" {\n";
    for (const ServedClass& served : classes)
        script += u"    replace key \"" + guidToString(served.clsid) + u"\" = \"" + served.name +
                  u"\" {\n"
                  u"        key \"InprocServer32\" = \"%MODULE%\" {\n"
                  u"            value \"ThreadingModel\" = \"Both\"\n"
                  u"        }\n"
                  u"    }\n";
    return script + u"}\n";
}

HRESULT registration(bool install) {
    try {
        const std::u16string module = modulePath();
        if (module.empty()) return E_FAIL;
        const std::u16string script = registrationScript(framework::servedClasses());
        // %MODULE% in the script is replaced with the module path; install and uninstall get the
        // same script, so removal names the same keys.
        const Replacement table[] = {{u"MODULE", module}};
        return install ? registerScript(script, table, RegistrationScope::Machine)
                       : unregisterScript(script, table, RegistrationScope::Machine);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace
}  // namespace framework

using namespace plat;

extern "C" PLAT_API HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
    for (const framework::ServedClass& served : framework::servedClasses())
        if (served.clsid == clsid) return getClassFactory(served.create, iid, object);
    // The out pointer, when given, is cleared before an unknown CLSID is reported.
    if (object) *object = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" PLAT_API HRESULT DllCanUnloadNow() {
    return canUnloadModule();
}

extern "C" PLAT_API HRESULT DllRegisterServer() {
    return framework::registration(true);
}

extern "C" PLAT_API HRESULT DllUnregisterServer() {
    return framework::registration(false);
}
