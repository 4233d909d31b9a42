#pragma once
#include <string>
#include <vector>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/base/unique.h"
#include "platform/com/guid.h"
#include "platform/devices/device_info_set.h"
#include "platform/registry/registry.h"

// The installed imaging devices, present or not: every device key of the still-image class that holds a
// SymbolicName, as kdx-install wrote it. The platform's device set lists them when asked without
// DIGCF_PRESENT; each entry's device instance is a device node that the configuration-manager calls
// below know: started when the listing that made the set found its interface present. Any thread.
namespace plat {

inline constexpr DWORD SPDRP_HARDWAREID = 1;
inline constexpr DWORD SPDRP_DRIVER = 9;

using DEVINST = DWORD;
using CONFIGRET = DWORD;

inline constexpr CONFIGRET CR_SUCCESS = 0x00;
inline constexpr CONFIGRET CR_INVALID_POINTER = 0x03;
inline constexpr CONFIGRET CR_INVALID_FLAG = 0x04;
inline constexpr CONFIGRET CR_INVALID_DEVNODE = 0x05;
inline constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 0x0D;
inline constexpr CONFIGRET CR_REGISTRY_ERROR = 0x13;
inline constexpr CONFIGRET CR_NO_SUCH_REGISTRY_KEY = 0x2E;

inline constexpr ULONG DN_STARTED = 0x8;

inline constexpr ULONG CM_REGISTRY_HARDWARE = 0;
inline constexpr ULONG RegDisposition_OpenExisting = 1;

// One listing of the installed devices of `interfaceClass`, in the order of their device keys: their
// interface paths (the SymbolicName values) and device instances. Only the imaging class has installed
// devices. 0, or the error of the listing of present interfaces that decides which are started (and
// nothing listed).
DWORD listInstalledDevices(const GUID& interfaceClass, std::vector<std::u16string>& paths,
                           std::vector<DEVINST>& devInsts);

// The interface path of an entry of an open set (the device set's own): 0, 6 for a handle that is no open
// set, 87 for an entry not of it.
DWORD deviceSetEntryPath(HDEVINFO set, const SP_DEVINFO_DATA* data, std::u16string& path);

// SPDRP_DRIVER: REG_SZ "{6bdd1fc6-810f-11d0-bec7-08002be2092f}\<device key name>" in lower case.
// SPDRP_HARDWAREID: REG_MULTI_SZ of the device key's DeviceInstanceID up to its last backslash.
// FALSE with 122 and `*requiredSize` for a buffer too small or null, 13 for another property or a value
// the device key lacks, 87 for an entry not of the set, 6 for a handle that is no open set.
PLAT_API BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, const SP_DEVINFO_DATA* data, DWORD property,
                                                DWORD* regDataType, BYTE* buffer, DWORD size,
                                                DWORD* requiredSize);

// DN_STARTED for a started device node, CR_NO_SUCH_DEVNODE for an installed device that is absent,
// CR_INVALID_DEVNODE for a number that is no device node.
PLAT_API CONFIGRET CM_Get_DevNode_Status(ULONG* status, ULONG* problem, DEVINST devInst, ULONG flags);

// The hardware key (CM_REGISTRY_HARDWARE, RegDisposition_OpenExisting) of a device node is its device
// key, opened with the rights asked; CR_INVALID_FLAG for another key or disposition.
PLAT_API CONFIGRET CM_Open_DevNode_Key(DEVINST devInst, REGSAM samDesired, ULONG hardwareProfile,
                                       ULONG disposition, HKEY* key, ULONG flags);

}  // namespace plat

namespace plat {

// Gives a device set back once.
struct DeviceInfoSetTraits {
    static HDEVINFO invalid() noexcept { return reinterpret_cast<HDEVINFO>(~std::uintptr_t{0}); }
    static void close(HDEVINFO set) noexcept { SetupDiDestroyDeviceInfoList(set); }
};
using UniqueDeviceInfoSet = Unique<HDEVINFO, DeviceInfoSetTraits>;

}  // namespace plat
