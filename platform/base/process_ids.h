#pragma once
#include "platform/base/export.h"
#include "platform/base/types.h"

namespace plat {

PLAT_API DWORD GetCurrentProcessId();  // Any thread.
PLAT_API DWORD GetCurrentThreadId();   // Any thread: the kernel's id of the calling thread.

}  // namespace plat
