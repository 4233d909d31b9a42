#pragma once
#include <vector>
#include "platform/base/hresult.h"
#include "platform/base/mutex.h"
#include "platform/com/guid.h"
#include "platform/com/server_exports.h"
#include "platform/files/module.h"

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

    Mutex mutex_;
    std::vector<Loaded> loaded_ PLAT_GUARDED_BY(mutex_);
};

}  // namespace plat::detail
