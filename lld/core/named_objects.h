#pragma once
#include <string>
#include "platform/kernel/handle.h"

// The driver's named kernel objects, shared with the driver objects of other processes and accounts:
// every account may wait on them and set, reset or release them, and none may change who may. Each call
// sets the platform's last error on failure. Any thread.

// An auto-reset event used as a token (initially signalled; a process that dies holding it gives it back):
// created, or opened with synchronise and modify-state access when another account made it.
plat::UniqueHandle CreateTokenEvent(const std::u16string& name);

// An auto-reset event, initially not signalled: opened with full access, created when it does not exist,
// opened again when creation is refused (another account made it at the same moment).
plat::UniqueHandle OpenOrCreateEvent(const std::u16string& name);

// A semaphore of count 1 used as a token: opened with full access, created (initial count 1) when it does
// not exist, opened again when creation is refused.
plat::UniqueHandle OpenOrCreateTokenSemaphore(const std::u16string& name);
