/*
 * Keeps the process's registered class objects in a mutex-guarded vector whose cookies count up
 * from 1. add() takes a reference that revoke() gives back, and find() answers from the first
 * entry with the class and a shared context bit. Release and QueryInterface run outside the lock.
 */
#include "platform/com/class_table.h"

#include <algorithm>

namespace plat::detail {

ClassTable& ClassTable::process() {
    static ClassTable table;
    return table;
}

DWORD ClassTable::add(const CLSID& clsid, IUnknown* object, DWORD context) {
    object->AddRef();
    MutexLock lock(mutex_);
    // A class id added twice gets two entries and two cookies; find() keeps answering from the
    // earlier one until it is revoked.
    const DWORD cookie = nextCookie_++;
    entries_.push_back({clsid, object, context, cookie});
    return cookie;
}

bool ClassTable::revoke(DWORD cookie) {
    IUnknown* object = nullptr;
    {
        MutexLock lock(mutex_);
        const auto it = std::find_if(entries_.begin(), entries_.end(),
                                     [&](const Entry& e) { return e.cookie == cookie; });
        if (it == entries_.end()) return false;
        object = it->object;
        entries_.erase(it);
    }
    object->Release();  // outside the lock: the last release may run the object's own code
    return true;
}

bool ClassTable::find(const CLSID& clsid, DWORD context, const IID& iid, void** object, HRESULT& result) {
    IUnknown* found = nullptr;
    {
        MutexLock lock(mutex_);
        for (const Entry& e : entries_) {
            if (e.clsid != clsid || !(e.context & context)) continue;
            found = e.object;
            // Taken under the lock so a concurrent revoke cannot destroy the object before
            // QueryInterface below runs.
            found->AddRef();
            break;
        }
    }
    if (!found) return false;
    result = found->QueryInterface(iid, object);
    found->Release();
    return true;
}

}  // namespace plat::detail
