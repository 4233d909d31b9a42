#pragma once
#include <vector>
#include "platform/base/mutex.h"
#include "platform/base/types.h"
#include "platform/com/com_ptr.h"
#include "platform/com/unknown.h"

// The class objects of the framework classes a scanner's Reads create, found once and kept for the
// scanner's life, as a client that creates many objects of one class keeps its class factory: each Read
// creates its framework objects without asking the registry. A class whose class object cannot be had in
// process is created as CoCreateInstance creates it, so every failure answers what it always did. The
// module that served a class stays loaded while its class object is kept. Any thread.
class FrameworkFactories final {
  public:
    FrameworkFactories() = default;
    FrameworkFactories(const FrameworkFactories&) = delete;
    FrameworkFactories& operator=(const FrameworkFactories&) = delete;

    // A new object of `clsid`, its interface `iid` in *ppv.
    plat::HRESULT Create(const plat::CLSID& clsid, const plat::IID& iid, void** ppv);

  private:
    struct Entry {
        plat::CLSID clsid;
        plat::ComPtr<plat::IClassFactory> factory;
    };

    // The kept class object of `clsid`, found now when it is not kept yet; null when it cannot be had.
    plat::ComPtr<plat::IClassFactory> Factory(const plat::CLSID& clsid);

    plat::Mutex m_lock;
    // A Read creates objects of three classes at most: a list is the cheapest lookup.
    std::vector<Entry> m_entries PLAT_GUARDED_BY(m_lock);
};
