#pragma once
#include "lld/protocol/rudizor_inq.h"
#include "lld/protocol/rudizor_nvm_data.h"
#include "lld/settings/power_time_limits.h"
#include "platform/base/mutex.h"
#include "support/suite_types.h"

// The driver's process-wide device data: the inquiry and NVRAM records of the last device opened
// (g_CachedInquiry, g_CachedNVMData), whether they were cached (g_bDeviceDataCached), and the limits of
// the two power times. Every driver object of the process shares them; all of them are reached only
// through a CDeviceDataLock, which holds the one mutex that guards them. The lock is not recursive: hold
// it for copies and small updates only, never across a call into the settings or the device.

// Holds the device-data mutex for its lifetime and gives access to what it guards. Any thread.
class CDeviceDataLock final {
  public:
    CDeviceDataLock();
    ~CDeviceDataLock();
    CDeviceDataLock(const CDeviceDataLock&) = delete;
    CDeviceDataLock& operator=(const CDeviceDataLock&) = delete;

    // The object holds the mutex from construction to destruction; the analysis does not follow a lock
    // an object holds into calls of its members, so these are not checked.
    RudizorInq& CachedInquiry() PLAT_NO_THREAD_SAFETY_ANALYSIS;
    RudizorNVMData& CachedNVMData() PLAT_NO_THREAD_SAFETY_ANALYSIS;
    bool IsDeviceDataCached() const PLAT_NO_THREAD_SAFETY_ANALYSIS;
    void SetDeviceDataCached() PLAT_NO_THREAD_SAFETY_ANALYSIS;
    PowerTimeLimits& Limits() PLAT_NO_THREAD_SAFETY_ANALYSIS;

  private:
    plat::MutexLock m_lock;
};
