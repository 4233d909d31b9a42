#pragma once
#include <span>
#include "support/suite_types.h"

// Waits for `handle` while running every message and posted call that reaches the calling thread's queue,
// so a thread that serves others (the service thread, a window thread) stays responsive while it waits.
// Returns the handle's wait result: WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED. A bounded wait never lasts
// longer in total than `milliseconds`, however many messages arrive; INFINITE waits for the handle alone.
// A WM_QUIT it takes is posted again (with its exit code) when it returns, for the message loop the wait
// runs inside. Calling thread only.
DWORD WaitWithMessagePump(HANDLE handle, DWORD milliseconds);

// The same wait for something other processes or clients hold, which must never hold up the end of the
// thread that waits: a WM_QUIT it takes ends it at once with WAIT_TIMEOUT (the handle was not acquired),
// the quit posted again for the message loop outside. Calling thread only.
DWORD WaitWithMessagePumpUntilQuit(HANDLE handle, DWORD milliseconds);

// The same for several handles (at most 63): WAIT_OBJECT_0 + the lowest index of a signalled handle,
// WAIT_TIMEOUT or WAIT_FAILED. Calling thread only.
DWORD WaitAnyWithMessagePump(std::span<const HANDLE> handles, DWORD milliseconds);
