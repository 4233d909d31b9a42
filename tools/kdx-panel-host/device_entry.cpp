/*
 * Reads a scanner's device key with RegistryKey. The key must open for reading, and CONFIG_UI,
 * INPROC_CLSID and HAL_CLSID must each be present and non-empty. FriendlyName is optional.
 */
#include "tools/kdx-panel-host/device_entry.h"

#include "panel/device_key.h"
#include "platform/base/utf.h"
#include "support/registry_key.h"

std::optional<DeviceEntry> ReadDeviceEntry(const std::u16string& key, std::string& error) {
    RegistryKey device;
    if (device.Open(plat::HKEY_LOCAL_MACHINE, DeviceKeyPath(key), plat::KEY_READ) != 0) {
        error = "no device key " + plat::toUtf8(key);
        return std::nullopt;
    }
    DeviceEntry entry;
    const std::pair<const char16_t*, std::u16string*> needed[] = {{u"CONFIG_UI", &entry.configUi},
                                                                  {u"INPROC_CLSID", &entry.inprocClsid},
                                                                  {u"HAL_CLSID", &entry.halClsid}};
    for (const auto& [name, value] : needed) {
        // An empty value fails the same as a missing one, and the first such name stops the read.
        if (device.GetString(name, *value) != 0 || value->empty()) {
            error = "the device key " + plat::toUtf8(key) + " has no " + plat::toUtf8(name);
            return std::nullopt;
        }
    }
    // The result is ignored, so a missing FriendlyName does not fail the entry.
    device.GetString(u"FriendlyName", entry.friendlyName);
    return entry;
}
