/*
 * Lists the installed imaging devices from the registry, gives each device key a lasting
 * device-node number in a process-wide table, and answers setup and configuration-manager queries
 * from that table. listInstalledDevices first lists the present interfaces under the process's USB
 * match, then walks the class key's sub-keys and marks as started each one whose SymbolicName
 * matches a present path. DevNodes keeps one number per key name across listings and refreshes its
 * started flag each time. A set entry finds its key name through that table, or, for a number
 * below kFirstDevNode, by searching the SymbolicName values.
 */
#include "platform/devices/installed_devices.h"

#include <cstring>
#include <optional>
#include "platform/base/ascii_case.h"
#include "platform/base/last_error.h"
#include "platform/base/mutex.h"
#include "platform/base/win32_error.h"
#include "platform/devices/device_enumerator.h"
#include "platform/devices/device_interface_path.h"
#include "platform/devices/device_key.h"
#include "platform/devices/process_device_match.h"
#include "platform/registry/unique_key.h"

namespace plat {
namespace {

// RegEnumKeyExW takes this as the buffer's size and gives back the name's length without the
// terminator, which is what builds the key name further down.
constexpr DWORD kSubKeyChars = 256;  // 255 characters and the terminator
// Device nodes are numbered from here, apart from the 1, 2, ... of the entries of present-interface sets.
constexpr DEVINST kFirstDevNode = 0x10000;

// keyName keeps the spelling of the first listing that met the key; started is as of the latest
// listing.
struct DevNode {
    std::u16string keyName;
    bool started = false;
};

// The device nodes the listings have met, one per device key for the life of the process; each listing
// brings their started state up to date.
class DevNodes final {
  public:
    // Matches by ASCII-lowercased name, so an existing key keeps its index and its first spelling.
    // For example, the first listing numbers "0000" as 0x10000 and "0001" as 0x10001, and a later
    // listing of "0000" gets 0x10000 again. Numbers are never removed or reused, so a key deleted
    // from the registry keeps its node.
    DEVINST record(const std::u16string& keyName, bool started) {
        const std::u16string folded = asciiLowered(keyName);
        MutexLock lock(mutex_);
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            if (asciiLowered(nodes_[i].keyName) != folded) continue;
            nodes_[i].started = started;
            return kFirstDevNode + static_cast<DEVINST>(i);
        }
        nodes_.push_back({keyName, started});
        return kFirstDevNode + static_cast<DEVINST>(nodes_.size() - 1);
    }
    // Returns a copy, so the caller can use it after the lock is released.
    std::optional<DevNode> find(DEVINST devInst) {
        MutexLock lock(mutex_);
        // The lower bound is checked first, so the subtraction cannot wrap; with two nodes,
        // 0x10002 is rejected.
        if (devInst < kFirstDevNode || devInst - kFirstDevNode >= nodes_.size()) return std::nullopt;
        return nodes_[devInst - kFirstDevNode];
    }

  private:
    Mutex mutex_;
    std::vector<DevNode> nodes_ PLAT_GUARDED_BY(mutex_);
};

DevNodes& devNodes() {
    static DevNodes* nodes = new DevNodes;  // never destroyed: a caller may ask during exit
    return *nodes;
}

// The path is relative to HKEY_LOCAL_MACHINE.
std::u16string deviceKeyPath(std::u16string_view keyName) {
    return std::u16string(kImageClassKeyPath) + u"\\" + std::u16string(keyName);
}

// The device key name of a set's entry: its device node's, or for a present interface the key naming it.
std::optional<std::u16string> keyNameOfEntry(const SP_DEVINFO_DATA& data, const std::u16string& path) {
    // Recorded nodes win; any other number falls back to a search of the class key by interface
    // path, which yields nothing when no SymbolicName matches.
    if (const auto node = devNodes().find(data.DevInst)) return node->keyName;
    return deviceKeyOfInterface(path);
}

// The property as the registry types it, or nothing with the error that answers for it.
std::optional<std::u16string> propertyOf(DWORD property, const std::u16string& keyName, DWORD& type) {
    // Needs no registry read: it is built from the key name alone, and its NUL is part of the
    // string, so the byte count covers the terminator.
    if (property == SPDRP_DRIVER) {
        type = REG_SZ;
        return asciiLowered(u"{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\" + keyName) + u'\0';
    }
    // Any other property yields nothing, which the caller reports as ERROR_INVALID_DATA.
    if (property != SPDRP_HARDWAREID) return std::nullopt;
    UniqueKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, deviceKeyPath(keyName).c_str(), 0, KEY_READ, key.out()) != 0)
        return std::nullopt;
    auto instanceId = deviceKeyString(key.get(), u"DeviceInstanceID");
    if (!instanceId) return std::nullopt;
    // The device's ids without its instance part: "USB\VID_E9D2&PID_04E1\SERIAL" names the hardware
    // "USB\VID_E9D2&PID_04E1".
    if (const auto cut = instanceId->rfind(u'\\'); cut != std::u16string::npos) instanceId->resize(cut);
    type = REG_MULTI_SZ;
    // One string, its NUL, then the NUL that ends the list: the 21 characters of
    // "USB\VID_E9D2&PID_04E1" give 23 char16_t, so 46 bytes.
    return *instanceId + u'\0' + u'\0';
}

}  // namespace

DWORD listInstalledDevices(const GUID& interfaceClass, std::vector<std::u16string>& paths,
                           std::vector<DEVINST>& devInsts) {
    // Both outputs are emptied first, so every early return, including one for another class,
    // leaves them empty.
    paths.clear();
    devInsts.clear();
    if (interfaceClass != GUID_DEVINTERFACE_IMAGE) return 0;
    std::vector<std::u16string> present;
    if (const DWORD error = listPresentDeviceInterfaces(
            interfaceClass, processDeviceMatch().value_or(UsbDeviceMatch{}), present))
        return error;
    UniqueKey classKey;
    // A missing class key is no error: 0 with nothing listed.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kImageClassKeyPath, 0, KEY_READ, classKey.out()) != 0) return 0;
    // The loop ends at the first enumeration failure, which includes running out of keys. Keys
    // that cannot be opened or lack a valid SymbolicName are skipped, while the index still
    // advances.
    for (DWORD index = 0;; ++index) {
        char16_t name[kSubKeyChars];
        // This is reset on every pass, because the call overwrites it with the name's length.
        DWORD length = kSubKeyChars;
        if (RegEnumKeyExW(classKey.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != 0)
            break;
        UniqueKey deviceKey;
        if (RegOpenKeyExW(classKey.get(), name, 0, KEY_READ, deviceKey.out()) != 0) continue;
        auto symbolicName = deviceKeyString(deviceKey.get(), u"SymbolicName");
        if (!symbolicName) continue;
        bool started = false;
        // The key is started when any present path equals its SymbolicName ignoring ASCII case.
        for (const std::u16string& path : present)
            started = started || equalsIgnoringAsciiCase(path, *symbolicName);
        // Both vectors grow together, so the same index names a path and its device instance.
        devInsts.push_back(devNodes().record(std::u16string(name, length), started));
        paths.push_back(std::move(*symbolicName));
    }
    return 0;
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, const SP_DEVINFO_DATA* data, DWORD property,
                                       DWORD* regDataType, BYTE* buffer, DWORD size, DWORD* requiredSize) {
    std::u16string path;
    if (const DWORD error = deviceSetEntryPath(set, data, path)) {
        SetLastError(error);
        return FALSE;
    }
    const auto keyName = keyNameOfEntry(*data, path);
    DWORD type = REG_NONE;
    // A missing key name and an unsupported property both end in ERROR_INVALID_DATA.
    const auto value = keyName ? propertyOf(property, *keyName, type) : std::nullopt;
    if (!value) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    const auto bytes = static_cast<DWORD>(value->size() * sizeof(char16_t));
    // The size and type are reported even when the buffer is null or short, so a caller can ask
    // with no buffer, allocate, then ask again.
    if (requiredSize) *requiredSize = bytes;
    if (regDataType) *regDataType = type;
    if (!buffer || size < bytes) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, value->data(), bytes);
    SetLastError(0);
    return TRUE;
}

CONFIGRET CM_Get_DevNode_Status(ULONG* status, ULONG* problem, DEVINST devInst, ULONG flags) {
    if (!status || !problem) return CR_INVALID_POINTER;
    if (flags != 0) return CR_INVALID_FLAG;
    const auto node = devNodes().find(devInst);
    if (!node) return CR_INVALID_DEVNODE;
    // The node is recorded, but its interface was absent in the latest listing; the outputs are
    // left untouched.
    if (!node->started) return CR_NO_SUCH_DEVNODE;
    *status = DN_STARTED;
    *problem = 0;
    return CR_SUCCESS;
}

CONFIGRET CM_Open_DevNode_Key(DEVINST devInst, REGSAM samDesired, ULONG /*hardwareProfile*/,
                              ULONG disposition, HKEY* key, ULONG flags) {
    if (!key) return CR_INVALID_POINTER;
    *key = nullptr;
    // Only the hardware key, opened as it exists, is served; the hardware profile is ignored.
    if (flags != CM_REGISTRY_HARDWARE || disposition != RegDisposition_OpenExisting) return CR_INVALID_FLAG;
    const auto node = devNodes().find(devInst);
    if (!node) return CR_INVALID_DEVNODE;
    const LONG error =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, deviceKeyPath(node->keyName).c_str(), 0, samDesired, key);
    if (error == 0) return CR_SUCCESS;
    *key = nullptr;
    // Clears the key again after a failure; a missing key maps to CR_NO_SUCH_REGISTRY_KEY and any
    // other failure to CR_REGISTRY_ERROR.
    return error == static_cast<LONG>(ERROR_FILE_NOT_FOUND) ? CR_NO_SUCH_REGISTRY_KEY : CR_REGISTRY_ERROR;
}

}  // namespace plat
