#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/export.h"
#include "platform/base/types.h"

namespace plat::detail {

// One service's configuration as the registry holds it under HKLM\SYSTEM\CurrentControlSet\services.
struct ServiceRecord {
    std::u16string name;  // as first written: opens in any case keep the record's own spelling
    std::u16string displayName;
    DWORD type = 0;
    DWORD start = 0;
    DWORD errorControl = 0;
    std::u16string imagePath;  // a command line: the quoted program path and its arguments
    std::u16string group;
    std::vector<std::u16string> dependencies;
    std::u16string objectName;
    bool markedForDeletion = false;  // DeleteFlag: deleted while running, removed once it stops
};

// Service names compare as registry key names do (ASCII letters in any case).
PLAT_API bool sameServiceName(std::u16string_view a, std::u16string_view b);

// The record's key below HKEY_LOCAL_MACHINE.
std::u16string serviceKeyPath(std::u16string_view name);

// 0, or a platform error number: 1060 when no record has that name. Any thread.
PLAT_API DWORD readServiceRecord(std::u16string_view name, ServiceRecord& record);
// Writes a new record: 1073 when one of that name exists. Any thread.
DWORD createServiceRecord(const ServiceRecord& record);
// Marks a running service's record (DeleteFlag) so that opens and creates answer 1072 until the manager
// removes it. 0, or 1060 when no record has that name. Any thread.
PLAT_API DWORD markServiceForDeletion(std::u16string_view name);
// 0, or 1060 when the record is already gone. Any thread.
PLAT_API DWORD deleteServiceRecord(std::u16string_view name);
// Every record of the prefix, in name order. Any thread.
PLAT_API std::vector<ServiceRecord> readServiceRecords();

}  // namespace plat::detail
