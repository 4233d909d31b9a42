/*
 * Reads the scanner's device key under HKLM and the firmware updater's per-user NotAsking value
 * under HKCU; each read failure gives an empty string or 0.
 */
#include "panel/device_key.h"

#include <vector>
#include "support/registry_key.h"

namespace {
constexpr char16_t kUpdaterKey[] = u"Software\\Brantomel\\FWUpdater\\";
}

std::u16string FindDeviceKeyPath(std::u16string_view halClsid) {
    RegistryKey classKey;
    if (classKey.Open(plat::HKEY_LOCAL_MACHINE, kStillImageClassKey, plat::KEY_READ) != 0) return {};
    std::vector<std::u16string> names;
    if (classKey.SubkeyNames(names) != 0) return {};
    for (const std::u16string& name : names) {
        RegistryKey device;
        std::u16string value;
        if (device.Open(classKey.get(), name, plat::KEY_READ) != 0 ||
            device.GetString(u"HAL_CLSID", value) != 0)
            continue;
        // The comparison is exact, so a value that differs only in letter case does not match.
        if (value == halClsid) return DeviceKeyPath(name);
    }
    return {};
}

std::u16string ReadDeviceKeyString(const std::u16string& keyPath, const std::u16string& name) {
    RegistryKey key;
    std::u16string value;
    if (keyPath.empty() || key.Open(plat::HKEY_LOCAL_MACHINE, keyPath, plat::KEY_READ) != 0 ||
        key.GetString(name, value) != 0)
        return {};
    return value;
}

std::u16string DeviceNameOf(std::u16string_view friendlyName) {
    const std::size_t mark = friendlyName.find(u'#');
    // No '#', or one at position 0 or 1, keeps the whole name; for "Telqa Orvandel #2" mark is 15,
    // and the cut keeps the 14 characters before the space.
    if (mark == std::u16string_view::npos || mark < 2) return std::u16string(friendlyName);
    return std::u16string(friendlyName.substr(0, mark - 1));
}

DWORD ReadNotAsking(const std::u16string& deviceName) {
    RegistryKey key;
    DWORD value = 0;
    // The device name becomes the last subkey of the path; a missing key or value reads as 0, the
    // same as a stored 0.
    if (key.Open(plat::HKEY_CURRENT_USER, kUpdaterKey + deviceName, plat::KEY_READ) != 0 ||
        key.GetDword(u"NotAsking", value) != 0)
        return 0;
    return value;
}

LONG WriteNotAsking(const std::u16string& deviceName, DWORD value) {
    RegistryKey key;
    // A create failure is returned without writing the value.
    const LONG error = key.Create(plat::HKEY_CURRENT_USER, kUpdaterKey + deviceName);
    return error != 0 ? error : key.SetDword(u"NotAsking", value);
}
