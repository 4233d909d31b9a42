#pragma once
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/base/unique.h"
#include "platform/kernel/kernel_types.h"

namespace plat {

// Closes a handle of any kind. FALSE with 6 when it is not open. Any thread.
PLAT_API BOOL CloseHandle(HANDLE handle);

// The owner of one handle; the alias every room uses for the handles it opens.
struct HandleTraits {
    static HANDLE invalid() noexcept { return nullptr; }
    static void close(HANDLE handle) noexcept { CloseHandle(handle); }
};
using UniqueHandle = Unique<HANDLE, HandleTraits>;

}  // namespace plat
