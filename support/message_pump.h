#pragma once
#include "support/suite_types.h"

// Waits for `handle` while running every message and posted call that reaches the calling thread's queue,
// so a thread that serves others (the service thread, a window thread) stays responsive while it waits.
// Returns the handle's wait result: WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED. A bounded wait never lasts
// longer in total than `milliseconds`, however many messages arrive; INFINITE waits for the handle alone.
// Calling thread only.
DWORD WaitWithMessagePump(HANDLE handle, DWORD milliseconds);
