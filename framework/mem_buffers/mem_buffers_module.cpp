// ZRNMemBuffers.dll: the framework's buffer objects as an in-process server, registered machine-wide with
// the module's own path (the virtual path when it is installed in the prefix).
#include <string>
#include "framework/include/cancel_status.h"
#include "framework/include/raster_block_descriptor.h"
#include "framework/include/raster_blocks.h"
#include "framework/include/vbuffer.h"
#include "framework/mem_buffers/cancel_status_object.h"
#include "framework/mem_buffers/raster_block_descriptor_object.h"
#include "framework/mem_buffers/raster_blocks_object.h"
#include "framework/mem_buffers/vbuffer_object.h"
#include "platform/base/export.h"
#include "platform/com/class_factory.h"
#include "platform/com/registrar.h"
#include "platform/files/module.h"

namespace {

using namespace plat;

std::u16string modulePath() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<const char16_t*>(&modulePath), &self))
        return {};
    char16_t path[1024];
    const DWORD length = GetModuleFileNameW(self, path, 1024);
    return length < 1024 ? std::u16string(path, length) : std::u16string();
}

struct ServedClass {
    const CLSID& clsid;
    const char16_t* name;
    CreateFunction create;
};

const ServedClass kClasses[] = {
    {CLSID_VBuffer, u"VBuffer", createInstance<membuffers::VBuffer>},
    {CLSID_RasterBlocks, u"RasterBlocks", createInstance<membuffers::RasterBlocks>},
    {CLSID_RasterBlockDescriptor, u"RasterBlock Descriptor",
     createInstance<membuffers::RasterBlockDescriptor>},
    {CLSID_CancelStatus, u"Cancel Status", createInstance<membuffers::CancelStatus>},
};

// One class key per class: every object is safe on any thread.
std::u16string registrationScript() {
    std::u16string script = u"keep key \"CLSID\" {\n";
    for (const ServedClass& served : kClasses)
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
        const std::u16string script = registrationScript();
        const Replacement table[] = {{u"MODULE", module}};
        return install ? registerScript(script, table, RegistrationScope::Machine)
                       : unregisterScript(script, table, RegistrationScope::Machine);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace

extern "C" PLAT_API HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
    for (const ServedClass& served : kClasses)
        if (served.clsid == clsid) return getClassFactory(served.create, iid, object);
    if (object) *object = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" PLAT_API HRESULT DllCanUnloadNow() {
    return canUnloadModule();
}

extern "C" PLAT_API HRESULT DllRegisterServer() {
    return registration(true);
}

extern "C" PLAT_API HRESULT DllUnregisterServer() {
    return registration(false);
}
