// An in-process server module for the activation tests: two classes, registration through the registrar
// (machine-wide, or per user through DllInstall with "user"), and DllCanUnloadNow from its live objects.
// KDXCOMTEST_REGISTER_RESULT, when set, is the hex HRESULT its registration exports answer instead.
#include "tests/platform/com/test_server.h"
#include <cstdlib>
#include <string>
#include "platform/base/export.h"
#include "platform/com/class_factory.h"
#include "platform/com/registrar.h"
#include "platform/files/module.h"

namespace {

using namespace plat;

// Asks for the module that contains this function's own address, without adding a reference, so
// the path is the server module's. The string is cut to the length GetModuleFileNameW returns.
std::u16string modulePath() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<const char16_t*>(&modulePath), &self);
    char16_t path[1024];
    return std::u16string(path, GetModuleFileNameW(self, path, 1024));
}

// kAggregation exposes the template argument as a static constant; DllGetClassObject serves the
// two instantiations under different CLSIDs.
template <Aggregation kAllowed>
class TestObject final : public Object<ITestObject> {
  public:
    static constexpr Aggregation kAggregation = kAllowed;
    TestObject() = default;
    explicit TestObject(IUnknown* outer) : Object(outer) {}
    // Returns E_POINTER for a null output, otherwise a new BSTR with the path of the module this
    // code is in.
    HRESULT ModulePath(BSTR* path) override {
        if (!path) return E_POINTER;
        *path = SysAllocString(modulePath().c_str());
        return S_OK;
    }
};

// KdxComTest.Object points to KdxComTest.Object.1 through CurVer. The second class gets only an
// InprocServer32 key, with no ThreadingModel or ProgID.
constexpr char16_t kScript[] =
    uR"(# The test classes.
key "KdxComTest.Object.1" = "KDX COM test object" {
    key "CLSID" = "%CLSID%"
}
key "KdxComTest.Object" = "KDX COM test object" {
    key "CurVer" = "KdxComTest.Object.1"
}
keep key "CLSID" {
    replace key "%CLSID%" = "KDX COM test object" {
        key "InprocServer32" = "%MODULE%" {
            value "ThreadingModel" = "Apartment"
        }
        key "ProgID" = "KdxComTest.Object.1"
    }
    replace key "%REFUSING%" = "KDX COM test object without aggregation" {
        key "InprocServer32" = "%MODULE%"
    }
}
)";

HRESULT registration(bool install, RegistrationScope scope) {
    // When the variable is set, registration is skipped and the text is read as hex, for example
    // "80004005" gives 0x80004005.
    if (const char* forced = std::getenv("KDXCOMTEST_REGISTER_RESULT"))
        return static_cast<HRESULT>(std::strtoul(forced, nullptr, 16));
    const std::u16string module = modulePath();
    const std::u16string clsid = guidToString(CLSID_TestObject);
    const std::u16string refusing = guidToString(CLSID_TestRefusing);
    // The table is rebuilt on each call from the current module path and the two class GUIDs.
    const Replacement table[] = {{u"MODULE", module}, {u"CLSID", clsid}, {u"REFUSING", refusing}};
    return install ? registerScript(kScript, table, scope) : unregisterScript(kScript, table, scope);
}

}  // namespace

extern "C" PLAT_API HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
    if (clsid == CLSID_TestObject)
        return getClassFactory(createInstance<TestObject<Aggregation::Accepted>>, iid, object);
    if (clsid == CLSID_TestRefusing)
        return getClassFactory(createInstance<TestObject<Aggregation::Refused>>, iid, object);
    // Clears the output for an unknown class before returning CLASS_E_CLASSNOTAVAILABLE.
    if (object) *object = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" PLAT_API HRESULT DllCanUnloadNow() {
    return canUnloadModule();
}

extern "C" PLAT_API HRESULT DllRegisterServer() {
    return registration(true, RegistrationScope::Machine);
}

extern "C" PLAT_API HRESULT DllUnregisterServer() {
    return registration(false, RegistrationScope::Machine);
}

extern "C" PLAT_API HRESULT DllInstall(BOOL install, const char16_t* commandLine) {
    // Only the command line "user" is accepted, for install and uninstall alike; a missing or
    // different command line gives E_INVALIDARG.
    if (!commandLine || std::u16string_view(commandLine) != u"user") return E_INVALIDARG;
    return registration(install != FALSE, RegistrationScope::User);
}
