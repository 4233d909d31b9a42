#pragma once
#include <map>
#include <string>
#include <vector>
#include "platform/base/hresult.h"
#include "platform/base/mutex.h"
#include "platform/com/guid.h"
#include "platform/com/server_exports.h"
#include "platform/files/module.h"
#include "platform/registry/registry.h"

namespace plat::detail {

// The in-process server modules the runtime has loaded, each held by one reference until its
// DllCanUnloadNow lets it go. Any thread.
class InprocServers final {
  public:
    static InprocServers& process();

    // Loads the module registered for `clsid` and asks its DllGetClassObject.
    HRESULT getClassObject(const CLSID& clsid, const IID& iid, void** object);
    void freeUnused();

  private:
    struct Loaded {
        HMODULE module;
        DllCanUnloadNowFunction canUnloadNow;  // null: the module stays
    };
    // Keeps the caller's reference of `module` in the table, or gives it back when the table has one.
    void keep(const Loaded& loaded);
    // The module registered for the class key `classKey` (CLSID\{...}), or the failure of finding it.
    HRESULT registeredServer(const std::u16string& classKey, std::u16string& server);

    // The module each class was found registered for, and in which state of the registry: a class is
    // created for every read of a scan, and asking the registry each time would cost more than the rest
    // of the creation. A reading of the registry that differs asks it again.
    struct KnownServer {
        RegistryGeneration generation;
        std::u16string server;
    };

    Mutex mutex_;
    std::vector<Loaded> loaded_ PLAT_GUARDED_BY(mutex_);
    std::map<std::u16string, KnownServer> known_ PLAT_GUARDED_BY(mutex_);
};

}  // namespace plat::detail
