/*
 * Stores the process's service module in an atomic pointer that any thread can read or set.
 */
#include "hal/scanner/ihal_service_module.h"

#include <atomic>

namespace {
std::atomic<IHALServiceModule*> g_module{nullptr};
}  // namespace

IHALServiceModule* GetServiceModule() {
    return g_module.load();
}

void SetServiceModule(IHALServiceModule* module) {
    g_module.store(module);
}
