#include "lld/settings/device_data_cache.h"

namespace {

std::mutex g_DeviceDataMutex;
// Guarded by g_DeviceDataMutex.
RudizorInq g_CachedInquiry{};
RudizorNVMData g_CachedNVMData{};
bool g_bDeviceDataCached = false;
PowerTimeLimits g_PowerTimeLimits = kInitialPowerTimeLimits;

}  // namespace

CDeviceDataLock::CDeviceDataLock() : m_lock(g_DeviceDataMutex) {}
CDeviceDataLock::~CDeviceDataLock() = default;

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
