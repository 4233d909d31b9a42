/*
 * Scans the still-image class key's sub-keys in the order SubkeyNames gives and returns the first
 * whose HAL_CLSID parses to the wanted class.
 */
#include "tools/kdx-hal-scan/device_key.h"

#include <vector>
#include "support/device_class_key.h"
#include "support/registry_key.h"

std::optional<ScannerDeviceKey> FindScannerDeviceKey(const plat::CLSID& halClass) {
    RegistryKey classKey;
    std::vector<std::u16string> names;
    if (classKey.Open(plat::HKEY_LOCAL_MACHINE, kStillImageClassKey, plat::KEY_READ) != 0 ||
        classKey.SubkeyNames(names) != 0)
        return std::nullopt;
    for (const std::u16string& name : names) {
        RegistryKey deviceKey;
        ScannerDeviceKey found{.name = name};
        // A sub-key that cannot be opened, lacks HAL_CLSID or names another class is skipped, not
        // fatal.
        if (deviceKey.Open(classKey.get(), name, plat::KEY_READ) != 0 ||
            deviceKey.GetString(u"HAL_CLSID", found.halClassId) != 0 ||
            plat::parseGuid(found.halClassId) != halClass)
            continue;
        // A key without them is reported by the caller, which names the value it lacks.
        deviceKey.GetString(u"INPROC_CLSID", found.inProcClassId);
        deviceKey.GetString(u"SymbolicName", found.symbolicName);
        return found;
    }
    // Also reached when the class key has no sub-keys.
    return std::nullopt;
}
