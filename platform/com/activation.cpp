#include "platform/com/activation.h"

#include <mutex>

namespace plat {
namespace {

std::mutex g_mutex;
ClassObjectActivator* g_activator = nullptr;  // guarded by g_mutex

}  // namespace

ClassObjectActivator* setClassObjectActivator(ClassObjectActivator* activator) {
    std::lock_guard lock(g_mutex);
    ClassObjectActivator* previous = g_activator;
    g_activator = activator;
    return previous;
}

bool detail::installActivatorIfNone(ClassObjectActivator* activator) {
    std::lock_guard lock(g_mutex);
    if (g_activator) return false;
    g_activator = activator;
    return true;
}

HRESULT bindClassObject(std::u16string_view displayName, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    ClassObjectActivator* activator;
    {
        std::lock_guard lock(g_mutex);
        activator = g_activator;
    }
    return activator ? activator->bindToClassObject(displayName, iid, object) : REGDB_E_CLASSNOTREG;
}

}  // namespace plat
