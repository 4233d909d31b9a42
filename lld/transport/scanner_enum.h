#pragma once
#include <string>
#include <vector>
#include "support/logging_mixin.h"

// Finds the attached scanners of one model: the present imaging interfaces whose path carries the
// model's USB vendor and product ids.
class CScannerEnum : public LoggingMixin {
  public:
    CScannerEnum();

    // Fills m_lstPaths in enumeration order; true when at least one path was kept.
    bool FindScanners();
    // "vid_xxxx" (and "pid_xxxx" unless the product id is 0xFFFF) in the path, case-sensitively;
    // vendor id 0xFFFF matches nothing.
    bool IsMatchingDevice(const std::u16string& path) const;

    DWORD m_dwVendorId = 0xFFFF;
    DWORD m_dwProductId = 0xFFFF;
    std::vector<std::u16string> m_lstPaths;
};
