#pragma once
#include "platform/base/types.h"
#include "platform/base/win32_error.h"

// Constants and records shared by the kernel-object calls: wait results, access rights, creation flags and
// the security attributes that say what other accounts may do with a named object.
namespace plat {

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
inline constexpr DWORD STILL_ACTIVE = 259;

// Access rights. Generic rights are accepted and mean "all" or "synchronise" as on the platform.
inline constexpr DWORD DELETE = 0x00010000;
inline constexpr DWORD READ_CONTROL = 0x00020000;
inline constexpr DWORD WRITE_DAC = 0x00040000;
inline constexpr DWORD WRITE_OWNER = 0x00080000;
inline constexpr DWORD SYNCHRONIZE = 0x00100000;
inline constexpr DWORD STANDARD_RIGHTS_REQUIRED = 0x000F0000;
inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD GENERIC_EXECUTE = 0x20000000;
inline constexpr DWORD GENERIC_ALL = 0x10000000;
inline constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
inline constexpr DWORD EVENT_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3;
inline constexpr DWORD SEMAPHORE_MODIFY_STATE = 0x0002;
inline constexpr DWORD SEMAPHORE_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3;
inline constexpr DWORD PROCESS_TERMINATE = 0x0001;
inline constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
inline constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
inline constexpr DWORD PROCESS_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0xFFFF;
inline constexpr DWORD THREAD_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0xFFFF;

// Flags of CreateEventExW and CreateSemaphoreExW.
inline constexpr DWORD CREATE_EVENT_MANUAL_RESET = 0x1;
inline constexpr DWORD CREATE_EVENT_INITIAL_SET = 0x2;
// The substitute's token flag, for an auto-reset event or a semaphore: what a process took (the event's
// signal, a semaphore unit) is given back when that process dies before it set or released it again, so a
// process killed while it holds a device never blocks the device for good.
inline constexpr DWORD CREATE_KERNEL_TOKEN = 0x100;

// What accounts other than the creator's may do with a named object; the creator's account may do
// everything. This stands for the security descriptor of the platform: the suite grants others either
// synchronise access only (they may open and wait) or synchronise and modify-state access (they may also set,
// reset and release). A null descriptor grants others nothing.
struct ObjectSecurity {
    DWORD othersAccess = 0;

    static constexpr ObjectSecurity othersMayWait() { return {SYNCHRONIZE}; }
    static constexpr ObjectSecurity othersMayWaitAndModify() { return {SYNCHRONIZE | EVENT_MODIFY_STATE}; }
};

// The platform's security attributes. lpSecurityDescriptor points to an ObjectSecurity (or is null);
// bInheritHandle is accepted and has no effect, since started programs inherit no handles here.
struct SECURITY_ATTRIBUTES {
    DWORD nLength = sizeof(SECURITY_ATTRIBUTES);
    const ObjectSecurity* lpSecurityDescriptor = nullptr;
    BOOL bInheritHandle = FALSE;
};

}  // namespace plat
