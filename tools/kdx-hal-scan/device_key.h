#pragma once
#include <optional>
#include <string>
#include "platform/com/guid.h"

// What a framework client reads from the device key of the scanner it scans with: the sub-key of the
// still-image class key that the scanner's installation wrote.
struct ScannerDeviceKey {
    std::u16string name;           // the sub-key, "0000"
    std::u16string halClassId;     // HAL_CLSID: the service's class, as stored
    std::u16string inProcClassId;  // INPROC_CLSID: the in-process class that reaches it, as stored
    std::u16string symbolicName;   // SymbolicName: the scanner's interface path (empty when missing)
};

// The device key whose HAL_CLSID names `halClass`; nothing when no key does. Any thread.
std::optional<ScannerDeviceKey> FindScannerDeviceKey(const plat::CLSID& halClass);
