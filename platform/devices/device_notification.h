#pragma once
#include <cstddef>
#include <string_view>
#include <vector>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/com/guid.h"

// Device arrival and removal notifications for a service, with the platform's numbers and block layouts.
//
// A service registers its status handle for an interface class; from then on every arrival and removal of
// an interface of that class reaches its handler as control 11 (SERVICE_CONTROL_DEVICEEVENT) with the
// event type and a DEV_BROADCAST_DEVICEINTERFACE_W naming the interface, valid for the duration of the
// call. The events come from the sources this process runs while any registration lasts (the prefix's
// simulated devices, the devices attached in this process, and the real scanners through udev), and
// all of them pass through the dispatcher's one queue, so a notification never runs beside another control.
namespace plat {

inline constexpr DWORD DBT_DEVTYP_DEVICEINTERFACE = 5;
inline constexpr DWORD DEVICE_NOTIFY_SERVICE_HANDLE = 1;

inline constexpr DWORD DBT_DEVICEARRIVAL = 0x8000;
inline constexpr DWORD DBT_DEVICEQUERYREMOVE = 0x8001;
inline constexpr DWORD DBT_DEVICEQUERYREMOVEFAILED = 0x8002;
inline constexpr DWORD DBT_DEVICEREMOVEPENDING = 0x8003;
inline constexpr DWORD DBT_DEVICEREMOVECOMPLETE = 0x8004;

// The filter of a registration and the block of a notification: the name, NUL-terminated UTF-16, runs on
// past the structure to the end of dbcc_size; a filter's name is not used.
struct DEV_BROADCAST_DEVICEINTERFACE_W {
    DWORD dbcc_size;
    DWORD dbcc_devicetype;
    DWORD dbcc_reserved;
    GUID dbcc_classguid;
    WCHAR dbcc_name[1];
};
inline constexpr std::size_t kDeviceInterfaceNameOffset =
    offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);

struct HDEVNOTIFY__;
using HDEVNOTIFY = HDEVNOTIFY__*;

// Registers `recipient`, which must be the running service's status handle (flags
// DEVICE_NOTIFY_SERVICE_HANDLE), for the interfaces of the filter's class (a device-interface filter of
// at least kDeviceInterfaceNameOffset bytes). Null with 87 for any other recipient, flags, device type or
// size. The first registration of the process starts its event sources. Any thread.
PLAT_API HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, const void* filter, DWORD flags);

// Ends a registration: no notification reaches the handler for it afterwards, not even one queued
// already. The last one stops the sources. FALSE with 6 for a handle that is not registered. Any thread.
PLAT_API BOOL UnregisterDeviceNotification(HDEVNOTIFY handle);

// The notification block of an interface of `interfaceClass` named `name`, laid out as the platform's:
// its size (the structure up to the name, then the name and its NUL), device type 5, 0, the class, the
// name. Any thread.
PLAT_API std::vector<BYTE> deviceInterfaceBroadcast(const GUID& interfaceClass, std::u16string_view name);

}  // namespace plat

namespace plat::detail {
// Hands an event of a still-image interface to every registration of that class, in the order of the
// calls. What the sources call. Any thread.
PLAT_API void announceImageInterface(DWORD eventType, std::u16string_view path);
}  // namespace plat::detail
