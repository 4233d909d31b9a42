#pragma once
#include "platform/base/export.h"
#include "platform/base/types.h"

// The calling thread's last-error number, shared by every module of the process.
namespace plat {

PLAT_API DWORD GetLastError();            // Any thread.
PLAT_API void SetLastError(DWORD error);  // Any thread.

}  // namespace plat
