#pragma once
#include <vector>
#include "platform/base/hresult.h"
#include "platform/base/mutex.h"
#include "platform/base/types.h"
#include "platform/com/unknown.h"

namespace plat::detail {

// The process's registered class objects (CoRegisterClassObject). Any thread.
class ClassTable final {
  public:
    static ClassTable& process();

    // `object` gets one more reference, given back by revoke().
    DWORD add(const CLSID& clsid, IUnknown* object, DWORD context);
    bool revoke(DWORD cookie);
    // The registered object's `iid` interface; false when none is registered for one of `context`'s bits.
    bool find(const CLSID& clsid, DWORD context, const IID& iid, void** object, HRESULT& result);

  private:
    struct Entry {
        CLSID clsid;
        IUnknown* object;
        DWORD context;
        DWORD cookie;
    };
    Mutex mutex_;
    std::vector<Entry> entries_ PLAT_GUARDED_BY(mutex_);
    DWORD nextCookie_ PLAT_GUARDED_BY(mutex_) = 1;
};

}  // namespace plat::detail
