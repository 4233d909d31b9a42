#pragma once
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/com/guid.h"
#include "platform/registry/registry.h"

// The device set of the platform's setup calls, for the one use the suite makes of it: the present device
// interfaces of a class, walked by index, each with its driver key (the device key that kdx-install wrote
// for its interface path). A set is one snapshot of the listing, so a walk sees one consistent list
// however devices come and go meanwhile. The machine's USB devices listed are those of the process's
// device match (platform/devices/process_device_match.h). Every call may be made from any thread.
namespace plat {

inline constexpr DWORD DIGCF_PRESENT = 0x2;
inline constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;

inline constexpr DWORD DICS_FLAG_GLOBAL = 0x1;
inline constexpr DWORD DIREG_DEV = 0x1;
inline constexpr DWORD DIREG_DRV = 0x2;

// The platform's setup error for a device that has no key of the kind asked.
inline constexpr DWORD ERROR_KEY_DOES_NOT_EXIST = 0xE0000204;
inline constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;

struct HDEVINFO__;
using HDEVINFO = HDEVINFO__*;

struct SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    std::uintptr_t Reserved;
};

// A snapshot of the present interfaces of `classGuid` (flags DIGCF_PRESENT | DIGCF_DEVICEINTERFACE), or
// without DIGCF_PRESENT of its installed devices, present or not (platform/devices/installed_devices.h);
// the enumerator and window are not used. The invalid handle value with 87 for a null class or other
// flags, or with the listing's error when the listing fails.
PLAT_API HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR enumerator, HWND parent, DWORD flags);

// Entry `index` of the set: TRUE with `data` filled (cbSize must be sizeof(SP_DEVINFO_DATA), else 1784);
// FALSE with 259 past the end, 6 for a handle that is no open set.
PLAT_API BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data);

// Opens the driver key (DIREG_DRV, scope DICS_FLAG_GLOBAL) of an entry with the rights asked. The
// invalid handle value with 0xE0000204 when the device has no device key, 87 for another key kind or
// scope or an entry not of this set, 6 for a handle that is no open set, or the registry's error.
PLAT_API HKEY SetupDiOpenDevRegKey(HDEVINFO set, const SP_DEVINFO_DATA* data, DWORD scope, DWORD hwProfile,
                                   DWORD keyType, REGSAM samDesired);

// FALSE with 6 for a handle that is no open set.
PLAT_API BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);

}  // namespace plat
