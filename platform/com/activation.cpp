/*
 * Keeps one process-wide activator pointer under a mutex. Installing, conditional installing and
 * binding all go through it. Binding copies the pointer out under the lock and calls it unlocked,
 * so an activator must outlive any bind that has read it.
 */
#include "platform/com/activation.h"

#include "platform/base/mutex.h"

namespace plat {
namespace {

Mutex g_mutex;
ClassObjectActivator* g_activator PLAT_GUARDED_BY(g_mutex) = nullptr;

}  // namespace

ClassObjectActivator* setClassObjectActivator(ClassObjectActivator* activator) {
    MutexLock lock(g_mutex);
    ClassObjectActivator* previous = g_activator;
    g_activator = activator;
    return previous;
}

bool detail::installActivatorIfNone(ClassObjectActivator* activator) {
    MutexLock lock(g_mutex);
    if (g_activator) return false;
    g_activator = activator;
    return true;
}

HRESULT bindClassObject(std::u16string_view displayName, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    ClassObjectActivator* activator;
    {
        MutexLock lock(g_mutex);
        activator = g_activator;
    }
    // The lock is not held while the activator parses and binds.
    return activator ? activator->bindToClassObject(displayName, iid, object) : REGDB_E_CLASSNOTREG;
}

}  // namespace plat
