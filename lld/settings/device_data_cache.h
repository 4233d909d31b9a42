#pragma once
#include <mutex>
#include "lld/protocol/rudizor_inq.h"
#include "lld/protocol/rudizor_nvm_data.h"
#include "lld/settings/power_time_limits.h"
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

    RudizorInq& CachedInquiry();
    RudizorNVMData& CachedNVMData();
    bool IsDeviceDataCached() const;
    void SetDeviceDataCached();
    PowerTimeLimits& Limits();

  private:
    std::unique_lock<std::mutex> m_lock;
};
