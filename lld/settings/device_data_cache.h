#pragma once
#include <array>
#include <mutex>
#include "lld/settings/power_time_limits.h"
#include "support/suite_types.h"

// The driver's process-wide device data: the inquiry and NVRAM records of the last device opened
// (g_CachedInquiry, g_CachedNVMData), whether they were cached (g_bDeviceDataCached), and the limits of
// the two power times. Every driver object of the process shares them; all of them are reached only
// through a CDeviceDataLock, which holds the one mutex that guards them. The lock is not recursive: hold
// it for copies and small updates only, never across a call into the settings or the device.

inline constexpr std::size_t kInquiryRecordSize = 167;
inline constexpr std::size_t kNVMDataRecordSize = 128;
using InquiryRecordBytes = std::array<BYTE, kInquiryRecordSize>;
using NVMDataRecordBytes = std::array<BYTE, kNVMDataRecordSize>;

// NVRAM fields the settings read and write (offsets in the host-order record).
inline constexpr std::size_t kNvmPadCount = 0;
inline constexpr std::size_t kNvmADFSimplexCount = 4;
inline constexpr std::size_t kNvmADFDuplexCount = 8;
inline constexpr std::size_t kNvmFlatbedCount = 12;
inline constexpr std::size_t kNvmBornMonth = 28;
inline constexpr std::size_t kNvmBornDay = 30;
inline constexpr std::size_t kNvmBornYear = 32;
inline constexpr std::size_t kNvmFirstScanMonth = 34;
inline constexpr std::size_t kNvmFirstScanDay = 36;
inline constexpr std::size_t kNvmFirstScanYear = 38;
inline constexpr std::size_t kNvmSerialNumber = 46;
inline constexpr std::size_t kNvmSerialNumberLength = 24;
inline constexpr std::size_t kNvmPowerSavingMinutes = 70;
inline constexpr std::size_t kNvmRollerCount = 73;
inline constexpr std::size_t kNvmMultifeedCount = 77;
inline constexpr std::size_t kNvmJamCount = 81;
inline constexpr std::size_t kNvmPowerOffMinutes = 122;

// Inquiry fields the settings read.
inline constexpr std::size_t kInqProductQualifier = 0;
inline constexpr std::size_t kInqProductReversion = 32;
inline constexpr std::size_t kInqColorPixelBound = 54;
inline constexpr std::size_t kInqGrayPixelBound = 55;
inline constexpr std::size_t kInqLineartPixelBound = 57;
inline constexpr std::size_t kInqHalftoneNum = 63;
inline constexpr std::size_t kInqFlatbedMaxLength = 83;
inline constexpr std::size_t kInqADFMaxWidth = 85;
inline constexpr std::size_t kInqASICShadingTableType = 91;
inline constexpr std::size_t kInqPowerOffAbility = 149;
inline constexpr std::size_t kInqOverscanMaxWidth = 165;

// Holds the device-data mutex for its lifetime and gives access to what it guards. Any thread.
class CDeviceDataLock final {
  public:
    CDeviceDataLock();
    ~CDeviceDataLock();
    CDeviceDataLock(const CDeviceDataLock&) = delete;
    CDeviceDataLock& operator=(const CDeviceDataLock&) = delete;

    InquiryRecordBytes& CachedInquiry();
    NVMDataRecordBytes& CachedNVMData();
    bool IsDeviceDataCached() const;
    void SetDeviceDataCached();
    PowerTimeLimits& Limits();

  private:
    std::unique_lock<std::mutex> m_lock;
};
