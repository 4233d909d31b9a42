// The module table never calls into a module while its lock is held: a module's exports may activate
// other classes. A call into a module is made while the caller holds its own reference of it, so a
// concurrent CoFreeUnusedLibraries can never unload a module in the middle of a call.
#include "platform/com/inproc_servers.h"

#include <algorithm>
#include <string>
#include "platform/com/classes_key.h"
#include "platform/com/unknown.h"

namespace plat::detail {

InprocServers& InprocServers::process() {
    static InprocServers servers;
    return servers;
}

HRESULT InprocServers::registeredServer(const std::u16string& classKey, std::u16string& server) {
    // Read before the registry is asked: a change committed meanwhile makes the next reading differ.
    RegistryGeneration now;
    const bool readable = registryGeneration(now);
    if (readable) {
        MutexLock lock(mutex_);
        if (const auto it = known_.find(classKey); it != known_.end() && it->second.generation == now) {
            server = it->second.server;
            return S_OK;
        }
    }
    if (const HRESULT hr = classesKeyState(classKey); FAILED(hr)) return hr;
    const auto registered = readClassesString(classKey + u"\\InprocServer32");
    if (!registered || registered->empty()) return REGDB_E_CLASSNOTREG;
    server = *registered;
    if (readable) {
        MutexLock lock(mutex_);
        known_.insert_or_assign(classKey, KnownServer{now, server});
    }
    return S_OK;
}

HRESULT InprocServers::getClassObject(const CLSID& clsid, const IID& iid, void** object) {
    const std::u16string classKey = u"CLSID\\" + guidToString(clsid);
    std::u16string server;
    if (const HRESULT hr = registeredServer(classKey, server); FAILED(hr)) return hr;
    HMODULE module = LoadLibraryW(server.c_str());
    if (!module) return CO_E_DLLNOTFOUND;
    const auto getClassObject =
        reinterpret_cast<DllGetClassObjectFunction>(GetProcAddress(module, "DllGetClassObject"));
    if (!getClassObject) {
        FreeLibrary(module);
        return CO_E_ERRORINDLL;
    }
    const HRESULT hr = getClassObject(clsid, iid, object);
    keep({module, reinterpret_cast<DllCanUnloadNowFunction>(GetProcAddress(module, "DllCanUnloadNow"))});
    return hr;
}

void InprocServers::keep(const Loaded& loaded) {
    MutexLock lock(mutex_);
    const bool held = std::any_of(loaded_.begin(), loaded_.end(),
                                  [&](const Loaded& l) { return l.module == loaded.module; });
    if (!held) {
        loaded_.push_back(loaded);
        return;
    }
    lock.unlock();
    FreeLibrary(loaded.module);  // the table's reference keeps it
}

void InprocServers::freeUnused() {
    std::vector<Loaded> candidates;
    {
        MutexLock lock(mutex_);
        candidates.swap(loaded_);
    }
    for (const Loaded& loaded : candidates) {
        if (loaded.canUnloadNow && loaded.canUnloadNow() == S_OK)
            FreeLibrary(loaded.module);
        else
            keep(loaded);
    }
}

}  // namespace plat::detail
