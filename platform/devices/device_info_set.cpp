/*
 * Implements the setup calls over an in-process table of snapshots. SetupDiGetClassDevsW takes one
 * listing (present interfaces through the enumerator, or installed devices) and stores it under a
 * new handle. SetupDiEnumDeviceInfo hands out entries by index, stamping each with its device
 * instance and with the set's handle in Reserved. SetupDiOpenDevRegKey maps such an entry back to
 * its path and opens the driver key found for that path under the imaging class key. A handle
 * lasts until SetupDiDestroyDeviceInfoList removes it, and all table access goes through one
 * mutex.
 */
#include "platform/devices/device_info_set.h"

#include <map>
#include <string>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/base/mutex.h"
#include "platform/base/win32_error.h"
#include "platform/devices/device_enumerator.h"
#include "platform/devices/device_key.h"
#include "platform/devices/installed_devices.h"
#include "platform/devices/process_device_match.h"

namespace plat {
namespace {

// All bits set: the platform's invalid handle value. add() counts up from 1, so a real handle is
// never 0 and in practice never this value.
const auto kInvalidSet = reinterpret_cast<HDEVINFO>(~std::uintptr_t{0});
const auto kInvalidKey = reinterpret_cast<HKEY>(~std::uintptr_t{0});

struct DeviceSet {
    GUID interfaceClass;
    std::vector<std::u16string> paths;
    std::vector<DWORD> devInsts;  // of installed devices; a set of present interfaces numbers them 1, 2, ...
};

// Installed sets carry their own instance numbers. A present-interface set has none, so entry 0
// gets 1, entry 1 gets 2, and so on, which keeps 0 free to mean no device.
DWORD devInstAt(const DeviceSet& set, std::size_t index) {
    return index < set.devInsts.size() ? set.devInsts[index] : static_cast<DWORD>(index + 1);
}

class OpenSets final {
  public:
    // A handle is a counter cast to a pointer and is never dereferenced. Ids are not reused after
    // removal, so a stale handle fails contains() instead of reaching a newer set.
    HDEVINFO add(DeviceSet set) {
        MutexLock lock(mutex_);
        const std::uintptr_t id = ++last_;
        sets_.emplace(id, std::move(set));
        return reinterpret_cast<HDEVINFO>(id);
    }
    bool contains(HDEVINFO handle) {
        MutexLock lock(mutex_);
        return sets_.count(reinterpret_cast<std::uintptr_t>(handle)) != 0;
    }
    // A copy of the path, class and device instance of the set's entry; false when the set or the entry
    // does not exist.
    bool entry(HDEVINFO handle, DWORD index, GUID& interfaceClass, std::u16string& path, DWORD& devInst) {
        MutexLock lock(mutex_);
        const auto it = sets_.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == sets_.end() || index >= it->second.paths.size()) return false;
        interfaceClass = it->second.interfaceClass;
        path = it->second.paths[index];
        devInst = devInstAt(it->second, index);
        return true;
    }
    // The path of the set's entry with device instance `devInst`; false when there is none.
    bool entryOf(HDEVINFO handle, DWORD devInst, std::u16string& path) {
        MutexLock lock(mutex_);
        const auto it = sets_.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == sets_.end()) return false;
        for (std::size_t index = 0; index < it->second.paths.size(); ++index) {
            // Finds the entry by device instance rather than by index, so data filled during a
            // walk of this set leads back to its path. This is a linear scan of the snapshot.
            if (devInstAt(it->second, index) != devInst) continue;
            path = it->second.paths[index];
            return true;
        }
        return false;
    }
    bool remove(HDEVINFO handle) {
        MutexLock lock(mutex_);
        return sets_.erase(reinterpret_cast<std::uintptr_t>(handle)) != 0;
    }

  private:
    Mutex mutex_;
    std::uintptr_t last_ PLAT_GUARDED_BY(mutex_) = 0;
    std::map<std::uintptr_t, DeviceSet> sets_ PLAT_GUARDED_BY(mutex_);
};

OpenSets& openSets() {
    static OpenSets* sets = new OpenSets;  // never destroyed: a set may be given back during exit
    return *sets;
}

}  // namespace

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR /*enumerator*/, HWND /*parent*/, DWORD flags) {
    // ORing in DIGCF_PRESENT before the comparison accepts exactly two flag values: 0x10
    // (installed devices) and 0x12 (present interfaces). For example, 0x2 alone fails.
    if (!classGuid || (flags | DIGCF_PRESENT) != (DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kInvalidSet;
    }
    DeviceSet set{*classGuid, {}, {}};
    // When no process match is configured, a default-constructed UsbDeviceMatch is passed instead.
    const DWORD error = (flags & DIGCF_PRESENT)
                            ? listPresentDeviceInterfaces(
                                  *classGuid, processDeviceMatch().value_or(UsbDeviceMatch{}), set.paths)
                            : listInstalledDevices(*classGuid, set.paths, set.devInsts);
    if (error) {
        SetLastError(error);
        return kInvalidSet;
    }
    HDEVINFO handle = openSets().add(std::move(set));
    // Success clears the last error, so callers that check it see 0.
    SetLastError(0);
    return handle;
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data) {
    GUID interfaceClass{};
    std::u16string path;
    DWORD devInst = 0;
    // The handle is checked before the buffer, so a bad handle reports 6 even when `data` is also
    // bad. entry() looks the set up again under its own lock; a set destroyed in between then
    // reads as past the end.
    if (!openSets().contains(set)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (!openSets().entry(set, index, interfaceClass, path, devInst)) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    data->ClassGuid = interfaceClass;
    data->DevInst = devInst;  // 0 is no device
    // The handle is stored so that deviceSetEntryPath can refuse data filled from another set.
    data->Reserved = reinterpret_cast<std::uintptr_t>(set);
    SetLastError(0);
    return TRUE;
}

DWORD deviceSetEntryPath(HDEVINFO set, const SP_DEVINFO_DATA* data, std::u16string& path) {
    if (!openSets().contains(set)) return ERROR_INVALID_HANDLE;
    // The entry must carry a nonzero instance, this set's handle in Reserved, and an instance
    // present in the set; any mismatch gives 87.
    const bool found = data && data->cbSize == sizeof(SP_DEVINFO_DATA) && data->DevInst != 0 &&
                       data->Reserved == reinterpret_cast<std::uintptr_t>(set) &&
                       openSets().entryOf(set, data->DevInst, path);
    return found ? 0 : ERROR_INVALID_PARAMETER;
}

HKEY SetupDiOpenDevRegKey(HDEVINFO set, const SP_DEVINFO_DATA* data, DWORD scope, DWORD /*hwProfile*/,
                          DWORD keyType, REGSAM samDesired) {
    std::u16string path;
    DWORD error = deviceSetEntryPath(set, data, path);
    // Only the driver key in global scope is served. The entry lookup runs first, so a bad handle
    // reports 6 rather than 87.
    if (!error && (scope != DICS_FLAG_GLOBAL || keyType != DIREG_DRV)) error = ERROR_INVALID_PARAMETER;
    if (error) {
        SetLastError(error);
        return kInvalidKey;
    }
    const auto deviceKey = deviceKeyOfInterface(path);
    if (!deviceKey) {
        SetLastError(ERROR_KEY_DOES_NOT_EXIST);
        return kInvalidKey;
    }
    HKEY key = nullptr;
    // The driver key is the subkey that deviceKeyOfInterface names under the imaging class key,
    // opened with the caller's rights.
    const std::u16string keyPath = std::u16string(kImageClassKeyPath) + u"\\" + *deviceKey;
    if (const LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, samDesired, &key)) {
        SetLastError(static_cast<DWORD>(error));
        return kInvalidKey;
    }
    SetLastError(0);
    return key;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
    // remove() reports whether the handle was in the table, so destroying the same handle a second
    // time fails with 6.
    if (!openSets().remove(set)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    SetLastError(0);
    return TRUE;
}

}  // namespace plat
