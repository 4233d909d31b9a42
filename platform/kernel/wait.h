#pragma once
#include <span>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/base/win32_error.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/kernel_types.h"

// Waits on events, semaphores, threads and processes, in this process or across the processes of the prefix.
// A time-out of 0 tests without blocking (and takes what it finds: an auto-reset signal, a semaphore unit);
// INFINITE never times out. Sleepers are woken by futexes, never by polling.
namespace plat {

// WAIT_OBJECT_0 when the object is signalled (and taken), WAIT_TIMEOUT (258), or WAIT_FAILED with the last
// error 6 for a handle that is not open or not waitable, 5 for a handle opened without synchronise access,
// or, when the system refuses to let the thread sleep, the number for its errno (120 where the call is
// missing, 5 under a filter that forbids it), at once rather than after the time-out.
// Any thread.
PLAT_API DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// Waits until any one of the objects is signalled: WAIT_OBJECT_0 + the lowest signalled index (only that
// object is taken). Waiting for all is not supported (WAIT_FAILED with 50); a count of 0 or above 64 fails
// with 87. Any thread.
PLAT_API DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// Suspends the calling thread; INFINITE never returns. Any thread.
PLAT_API void Sleep(DWORD milliseconds);

// Milliseconds on the monotonic clock, wrapping at 2^32. Any thread.
PLAT_API DWORD GetTickCount();
PLAT_API ULONGLONG GetTickCount64();

}  // namespace plat

namespace plat::detail {

// Checks a wait's arguments (at most MAXIMUM_WAIT_OBJECTS handles, no wait-for-all) and resolves the
// handles: 0, or the error for WAIT_FAILED.
PLAT_API DWORD objectsForWait(DWORD count, const HANDLE* handles, BOOL waitAll,
                              std::vector<ObjectPtr>& objects);

// The wait itself: the index of the first object that is signalled (and taken), WAIT_TIMEOUT, or
// WAIT_FAILED with the last error set from the errno of a sleep the system refused.
PLAT_API DWORD waitAny(std::span<const ObjectPtr> objects, DWORD milliseconds);

}  // namespace plat::detail
