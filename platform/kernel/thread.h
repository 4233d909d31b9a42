#pragma once
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/kernel/kernel_types.h"

// Threads with handles. A thread's handle is signalled when its start routine returns; its exit code is
// STILL_ACTIVE (259) until then. Threads are never terminated: a thread that does not end in time is left
// running with its memory and objects in place (its owner logs and closes the handle).
namespace plat {

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

// Starts `start(parameter)` on a new thread that already has its message queue, so a message posted to
// `*threadId` right after the call is kept. The stack size and flags are accepted and not used. Null with
// the last error 8 when no thread can be made, 87 for a null routine. Any thread.
PLAT_API HANDLE CreateThread(const SECURITY_ATTRIBUTES* attributes, std::size_t stackSize,
                             LPTHREAD_START_ROUTINE start, void* parameter, DWORD flags, DWORD* threadId);

// Names the thread of a handle from CreateThread, as `top -H`, debuggers and /proc/<pid>/task/*/comm show
// it; the name is cut to 15 bytes of UTF-8. E_INVALIDARG for a null name; 0x80070006 for a handle that is
// not a thread's or a thread whose routine has returned. Any thread.
PLAT_API HRESULT SetThreadDescription(HANDLE thread, const char16_t* description);

// The exit code, or STILL_ACTIVE while the thread runs. FALSE with 6 for a handle that is not a thread's.
// Any thread.
PLAT_API BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);

// The kernel id of the thread behind a handle; 0 with 6 for a handle that is not a thread's. Any thread.
PLAT_API DWORD GetThreadId(HANDLE thread);

}  // namespace plat
