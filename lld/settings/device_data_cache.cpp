/*
 * Hands out the process-wide device records, the cached flag and the power-time limits through a
 * CDeviceDataLock, whose construction takes the one guarding mutex and whose destruction releases
 * it.
 */
#include "lld/settings/device_data_cache.h"

namespace {

plat::Mutex g_DeviceDataMutex;
RudizorInq g_CachedInquiry PLAT_GUARDED_BY(g_DeviceDataMutex){};
RudizorNVMData g_CachedNVMData PLAT_GUARDED_BY(g_DeviceDataMutex){};
bool g_bDeviceDataCached PLAT_GUARDED_BY(g_DeviceDataMutex) = false;
PowerTimeLimits g_PowerTimeLimits PLAT_GUARDED_BY(g_DeviceDataMutex) = kInitialPowerTimeLimits;

}  // namespace

CDeviceDataLock::CDeviceDataLock() : m_lock(g_DeviceDataMutex) {}
CDeviceDataLock::~CDeviceDataLock() = default;

// The references these accessors return stay guarded only while this lock object lives, so callers
// copy the data out before the lock goes.
RudizorInq& CDeviceDataLock::CachedInquiry() {
    return g_CachedInquiry;
}
RudizorNVMData& CDeviceDataLock::CachedNVMData() {
    return g_CachedNVMData;
}
bool CDeviceDataLock::IsDeviceDataCached() const {
    return g_bDeviceDataCached;
}
void CDeviceDataLock::SetDeviceDataCached() {
    g_bDeviceDataCached = true;
}
PowerTimeLimits& CDeviceDataLock::Limits() {
    return g_PowerTimeLimits;
}
