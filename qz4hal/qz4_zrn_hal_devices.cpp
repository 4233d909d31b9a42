/*
 * Finds this model's scanner among the devices that expose the imaging interface, reads the values
 * of its device key under the device-class registry path, builds the list of friendly names, and
 * reads the network name. FindDevice walks the device set and keeps the first device that passes
 * every check. A device must match the held friendly-name string without ASCII case, be started,
 * and have a hardware ID containing the model ID or the alternate ID. FindDevice then stores the
 * key's values, the key path and the interface path. GetNetworkName reads the key path that
 * FindDevice stored. PutListInFriendlyName replaces the friendly-name string that FindDevice
 * compares against, so the order of these calls matters. Every retry waits through QZ4Sleep.
 */
#include <optional>
#include <string_view>
#include "platform/base/ascii_case.h"
#include "platform/base/utf.h"
#include "platform/devices/device_interface_path.h"
#include "platform/devices/installed_devices.h"
#include "platform/registry/registry_values.h"
#include "platform/registry/unique_key.h"
#include "qz4hal/qz4_profile_copy.h"
#include "qz4hal/qz4_zrn_hal.h"
#include "qz4hal/sleep_seam.h"
#include "support/device_class_key.h"
#include "support/registry_string.h"

namespace {

// The wait in milliseconds after a failed attempt. With six friendly-name attempts and a wait
// after the last one, an imaging-class key that never becomes readable costs 6 × 500 = 3000 ms.
constexpr plat::DWORD kRetryWait = 500;
constexpr int kFriendlyNameAttempts = 6;  // in the search, for a driver key of the imaging class
// The driver values are tried with no wait after the last attempt, so six attempts cost at most
// five waits, which is 2500 ms.
constexpr int kDriverValueAttempts = 6;
// Seven attempts with no wait after the last one give at most six waits, which is 3000 ms per
// listed device.
constexpr int kListNameAttempts = 7;
// This is 260 bytes, or 130 UTF-16 characters including the terminating zero.
constexpr plat::DWORD kPropertyBytes = 260;
// Callers pass this as kValueChars * 2 = 520 bytes, the same byte limit as kListNameBytes.
constexpr std::size_t kValueChars = 260;
constexpr plat::DWORD kListNameBytes = 520;

// The imaging class's GUID without its braces, in lower case: a driver key name is matched with it
// without case.
const std::u16string& imageClassId() {
    // substr(1, size - 2) drops the first and the last character. A 38-character braced GUID
    // becomes its 36 inner characters.
    static const std::u16string id =
        plat::asciiLowered(kStillImageClassGuid.substr(1, kStillImageClassGuid.size() - 2));
    return id;
}

// Calls `attempt` until it succeeds, at most `attempts` times, waiting after each failed call (and, with
// `waitAfterLast` false, not after the last).
template <class F>
bool retried(int attempts, bool waitAfterLast, F attempt) {
    // With zero attempts the loop never runs, so `attempt` is not called and the result is false.
    // With one attempt and waitAfterLast true, a single failure still costs one wait.
    for (int i = 1; i <= attempts; ++i) {
        if (attempt()) return true;
        if (i < attempts || waitAfterLast) QZ4Sleep(kRetryWait);
    }
    return false;
}

// A string value as stored: REG_SZ or REG_EXPAND_SZ of at most `maxBytes`, an even byte count ending in
// its terminating zero; nothing for anything else.
std::optional<std::u16string> stringValue(plat::HKEY key, const char16_t* name, plat::DWORD maxBytes) {
    return QueryRegistryString(key, name, maxBytes, StringEnd::Terminator);
}

bool openForRead(const std::u16string& keyPath, plat::UniqueKey& key) {
    // The result is true only for a 0 (success) result from the open. The opened handle belongs to
    // `key`.
    return plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, plat::KEY_READ, key.out()) == 0;
}

// The first string of a device's property (a REG_SZ, or the first of a REG_MULTI_SZ) of at most 260 bytes.
std::optional<std::u16string> deviceProperty(plat::HDEVINFO set, plat::SP_DEVINFO_DATA& device,
                                             plat::DWORD property) {
    // The size given to the call is 260 bytes, but the buffer holds 131 characters. The last
    // character therefore stays zero even when the property fills all 260 bytes. Building the
    // string stops at the first zero, which gives the first string of a REG_MULTI_SZ. A property
    // longer than 260 bytes makes the call fail and gives nothing.
    char16_t buffer[kPropertyBytes / 2 + 1] = {};  // one more: the text always ends in a zero
    plat::DWORD type = 0;
    if (!plat::SetupDiGetDeviceRegistryPropertyW(
            set, &device, property, &type, reinterpret_cast<plat::BYTE*>(buffer), kPropertyBytes, nullptr))
        return std::nullopt;
    return std::u16string(buffer);
}

bool contains(std::u16string_view text, std::u16string_view part) {
    return text.find(part) != std::u16string_view::npos;
}

// The interface path of a device from its hardware key's SymbolicName; empty when it names no USB device.
std::u16string interfacePathOf(plat::DEVINST devInst) {
    plat::UniqueKey key;
    // If the hardware key cannot be opened, or it has no readable SymbolicName, the path is empty.
    if (plat::CM_Open_DevNode_Key(devInst, plat::KEY_READ, 0, plat::RegDisposition_OpenExisting, key.out(),
                                  plat::CM_REGISTRY_HARDWARE) != plat::CR_SUCCESS)
        return {};
    const auto name = stringValue(key.get(), u"SymbolicName", kPropertyBytes);
    return name ? plat::imagingPathOfUsbInterfaceName(*name) : std::u16string();
}

}  // namespace

// `*found` is reset and the four stored strings are cleared first, so a search that fails leaves
// them empty. m_strDriverKeyPath and m_bAlternateId are not cleared here, so they keep the values
// of an earlier match.
HRESULT CQZ4ZRNHAL::FindDevice(LONG* found) {
    if (found) *found = 0;
    m_strDeviceInterfacePath.clear();
    m_strDataSourcePath.clear();
    m_strInprocClsid.clear();
    m_strHalClsid.clear();
    plat::UniqueDeviceInfoSet set(plat::SetupDiGetClassDevsW(&plat::GUID_DEVINTERFACE_IMAGE, nullptr, nullptr,
                                                             plat::DIGCF_DEVICEINTERFACE));
    // E_FAIL comes only from this check. Every later failure only skips the device, and the result
    // is S_OK.
    if (!set) return plat::E_FAIL;
    // Both IDs are lowered once so that `contains` compares them with the lowered hardware ID. An
    // empty model ID is contained in every hardware ID.
    const std::u16string modelId = plat::asciiLowered(m_strModelHardwareId);
    const std::u16string alternateId = plat::asciiLowered(m_strAlternateHardwareId);
    for (plat::DWORD index = 0;; ++index) {
        // The size field must be set before enumeration. The loop ends at the first index that
        // SetupDiEnumDeviceInfo rejects.
        plat::SP_DEVINFO_DATA device{sizeof(plat::SP_DEVINFO_DATA), {}, 0, 0};
        if (!plat::SetupDiEnumDeviceInfo(set.get(), index, &device)) break;
        const auto driverKey = deviceProperty(set.get(), device, plat::SPDRP_DRIVER);
        if (!driverKey) continue;
        // The full path is the device-class key prefix followed by the driver key name.
        const std::u16string keyPath = std::u16string(kDeviceClassesKey) + *driverKey;
        // A device key of the imaging class may be written a moment after its device appears.
        const bool imageClass = contains(plat::asciiLowered(*driverKey), imageClassId());
        std::u16string name;
        // A key outside the imaging class gets one attempt. Because waitAfterLast is true, a
        // failed read still costs one 500 ms wait.
        if (!retried(imageClass ? kFriendlyNameAttempts : 1, true,
                     [&] { return ReadDriverKey(keyPath, &name, nullptr, nullptr, nullptr, true); }))
            continue;
        if (!plat::equalsIgnoringAsciiCase(name, m_bstrFriendlyName.view())) continue;
        // A device with no hardware ID gives an empty string. Only an empty model ID is contained
        // in it.
        const std::u16string hardwareId =
            plat::asciiLowered(deviceProperty(set.get(), device, plat::SPDRP_HARDWAREID).value_or(u""));
        plat::ULONG status = 0;
        plat::ULONG problem = 0;
        // The device is skipped when its status cannot be read or when DN_STARTED is not set.
        if (plat::CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0) != plat::CR_SUCCESS ||
            !(status & plat::DN_STARTED))
            continue;
        // A match on the model ID takes precedence. The alternate ID is tried only when the model
        // ID is absent, and only that case sets m_bAlternateId to 1.
        if (contains(hardwareId, modelId)) {
        } else if (!alternateId.empty() && contains(hardwareId, alternateId)) {
            m_bAlternateId = 1;
        } else {
            continue;
        }
        // `*found` is 1 as soon as the device passes, even if the driver values below are never
        // read.
        if (found) *found = 1;
        // The result of retried is ignored. ReadDriverKey stores each value it reads, so values
        // read in any attempt stay stored even when another value is missing.
        retried(kDriverValueAttempts, false, [&] {
            return ReadDriverKey(keyPath, nullptr, &m_strDataSourcePath, &m_strInprocClsid, &m_strHalClsid,
                                 false);
        });
        m_strDriverKeyPath = keyPath;
        m_strDeviceInterfacePath = interfacePathOf(device.DevInst);
        // The search stops at the first device that passes, even if more devices would match.
        break;
    }
    return plat::S_OK;
}

bool CQZ4ZRNHAL::ReadDriverKey(const std::u16string& keyPath, std::u16string* friendlyName,
                               std::u16string* dataSourcePath, std::u16string* inprocClsid,
                               std::u16string* halClsid, bool friendlyOnly) {
    plat::UniqueKey key;
    // If the key cannot be opened, the result is false and no target changes.
    if (!openForRead(keyPath, key)) return false;
    // Each value read lands in its target even when another is missing.
    const auto read = [&](const char16_t* name, std::u16string* target) {
        auto value = stringValue(key.get(), name, kValueChars * 2);
        if (value && target) *target = std::move(*value);
        return value.has_value();
    };
    // With friendlyOnly set, only FriendlyName is read and the other three targets are never
    // touched.
    if (friendlyOnly) return read(u"FriendlyName", friendlyName);
    // All three values are read one after another, not short-circuited. A missing TWAIN_DS_PATH
    // still lets both CLSIDs land in their targets.
    const bool dataSource = read(u"TWAIN_DS_PATH", dataSourcePath);
    const bool inproc = read(u"INPROC_CLSID", inprocClsid);
    const bool hal = read(u"HAL_CLSID", halClsid);
    return dataSource && inproc && hal;
}

void CQZ4ZRNHAL::PutListInFriendlyName() {
    // The held string is dropped first, so it stays null when there is no device set or no device
    // matches.
    m_bstrFriendlyName.attach(nullptr);
    plat::UniqueDeviceInfoSet set(plat::SetupDiGetClassDevsW(&plat::GUID_DEVINTERFACE_IMAGE, nullptr, nullptr,
                                                             plat::DIGCF_DEVICEINTERFACE));
    if (!set) return;
    const std::u16string modelId = plat::asciiLowered(m_strModelHardwareId);
    const std::u16string alternateId = plat::asciiLowered(m_strAlternateHardwareId);
    std::u16string list;
    for (plat::DWORD index = 0;; ++index) {
        plat::SP_DEVINFO_DATA device{sizeof(plat::SP_DEVINFO_DATA), {}, 0, 0};
        if (!plat::SetupDiEnumDeviceInfo(set.get(), index, &device)) break;
        const std::u16string hardwareId =
            plat::asciiLowered(deviceProperty(set.get(), device, plat::SPDRP_HARDWAREID).value_or(u""));
        // The same ID rule as FindDevice, but without the friendly-name check or the started
        // check.
        if (!contains(hardwareId, modelId) && (alternateId.empty() || !contains(hardwareId, alternateId)))
            continue;
        const auto driverKey = deviceProperty(set.get(), device, plat::SPDRP_DRIVER);
        if (!driverKey) continue;
        plat::UniqueKey key;
        if (!openForRead(std::u16string(kDeviceClassesKey) + *driverKey, key)) continue;
        std::optional<std::u16string> name;
        // Each retry queries the key that is already open, with up to six waits.
        if (!retried(kListNameAttempts, false, [&] {
                name = stringValue(key.get(), u"FriendlyName", kListNameBytes);
                return name.has_value();
            }))
            continue;
        // A name containing '#' is passed to the profile copy together with the model's friendly
        // name. The callback reads the key's Uninstalled DWORD, or 0 when that value is absent.
        if (contains(*name, u"#"))
            QZ4CopyProfileOfInstance(m_strModelFriendlyName, *name, [&] {
                return plat::queryDwordValue(key.get(), u"Uninstalled").value_or(0);
            });
        // The names are joined in enumeration order. For example, "A" and "A #2" give "A:A #2".
        if (!list.empty()) list += u':';
        list += *name;
    }
    if (!list.empty()) m_bstrFriendlyName = plat::Bstr(list);
}

std::string CQZ4ZRNHAL::GetNetworkName() {
    plat::UniqueKey key;
    // An empty key path, meaning no earlier FindDevice has matched, gives an empty name without
    // touching the registry.
    if (m_strDriverKeyPath.empty() || !openForRead(m_strDriverKeyPath, key)) return {};
    const auto name = stringValue(key.get(), u"Net_Name", kValueChars * 2);
    return name ? plat::toUtf8(*name) : std::string();
}
