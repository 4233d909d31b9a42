/*
 * Creates COM objects through class objects kept per class id, and falls back to CoCreateInstance
 * when no in-process class object can be had. Create asks Factory, which looks up the kept list
 * under the mutex and, on a miss, fetches the class object and appends it.
 */
#include "hal/scanner/framework_factories.h"

#include <algorithm>
#include "platform/com/class_objects.h"

plat::HRESULT FrameworkFactories::Create(const plat::CLSID& clsid, const plat::IID& iid, void** ppv) {
    if (const plat::ComPtr<plat::IClassFactory> factory = Factory(clsid)) {
        if (!ppv) return plat::E_POINTER;
        *ppv = nullptr;
        return factory->CreateInstance(nullptr, iid, ppv);
    }
    return plat::CoCreateInstance(clsid, nullptr, plat::CLSCTX_ALL, iid, ppv);
}

plat::ComPtr<plat::IClassFactory> FrameworkFactories::Factory(const plat::CLSID& clsid) {
    plat::MutexLock lock(m_lock);
    const auto kept = std::find_if(m_entries.begin(), m_entries.end(),
                                   [&](const Entry& entry) { return entry.clsid == clsid; });
    if (kept != m_entries.end()) return kept->factory;
    plat::ComPtr<plat::IClassFactory> factory;
    // Only in-process servers are asked here. A failure or a null object returns empty, which
    // sends Create to CoCreateInstance with CLSCTX_ALL.
    if (plat::FAILED(plat::CoGetClassObject(clsid, plat::CLSCTX_INPROC_SERVER, nullptr,
                                            plat::IID_IClassFactory, factory.outVoid())) ||
        !factory)
        return {};
    // The lock is held across CoGetClassObject, so two threads asking for the same new class add
    // only one entry.
    m_entries.push_back({clsid, factory});
    return factory;
}
