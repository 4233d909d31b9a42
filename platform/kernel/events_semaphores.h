#pragma once
#include <cstdint>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/kernel/kernel_types.h"

// Events and semaphores, unnamed or named in the prefix's namespace.
//
// Names: "Global\X", "Local\X" and "X" name one object; names are case-sensitive and may hold any character
// but a further backslash (3). A named object lives while some process holds a handle to it; when the last
// holder closes it or dies, the name is gone. Create calls open an existing object of the name, keeping its
// kind and state, and report 183 through GetLastError (0 when they created it); a name held by an object of
// another kind gives 6. Open calls fail with 2 when nobody holds the name. A caller of another account than
// the creator's gets only what the creator's ObjectSecurity grants others, else 5.
// All functions: any thread.
namespace plat {

PLAT_API HANDLE CreateEventW(const SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState,
                             const char16_t* name);
// flags: CREATE_EVENT_MANUAL_RESET, CREATE_EVENT_INITIAL_SET and, for an auto-reset event,
// CREATE_KERNEL_TOKEN.
PLAT_API HANDLE CreateEventExW(const SECURITY_ATTRIBUTES* attributes, const char16_t* name, DWORD flags,
                               DWORD desiredAccess);
PLAT_API HANDLE OpenEventW(DWORD desiredAccess, BOOL inheritHandle, const char16_t* name);
// Both need EVENT_MODIFY_STATE access (else 5).
PLAT_API BOOL SetEvent(HANDLE event);
PLAT_API BOOL ResetEvent(HANDLE event);

PLAT_API HANDLE CreateSemaphoreW(const SECURITY_ATTRIBUTES* attributes, LONG initialCount, LONG maximumCount,
                                 const char16_t* name);
// flags: 0 or CREATE_KERNEL_TOKEN.
PLAT_API HANDLE CreateSemaphoreExW(const SECURITY_ATTRIBUTES* attributes, LONG initialCount,
                                   LONG maximumCount, const char16_t* name, DWORD flags, DWORD desiredAccess);
PLAT_API HANDLE OpenSemaphoreW(DWORD desiredAccess, BOOL inheritHandle, const char16_t* name);
// Adds `releaseCount`; FALSE with 298 when that passes the maximum. Needs SEMAPHORE_MODIFY_STATE access.
PLAT_API BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);

// The account (user id) that created the object behind the handle, so a caller can trust a name only when
// the expected account made it. false with 6 for a handle without a recorded creator.
PLAT_API bool kernelObjectCreator(HANDLE handle, std::uint32_t& uid);

}  // namespace plat
