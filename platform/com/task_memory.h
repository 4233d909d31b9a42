#pragma once
#include <cstddef>
#include "platform/base/export.h"

// The task allocator: memory one module allocates and another frees (out-parameters of COM methods).
// Every module of the process shares this one allocator. Its blocks lie below 4 GB (the low memory of
// platform/memory), so a block's address also fits a 32-bit record field. Any thread.
namespace plat {

// Null when the memory is not there. A size of 0 gives a block that may still be freed.
PLAT_API void* CoTaskMemAlloc(std::size_t size) noexcept;
// Like realloc: a null block allocates; on failure (or for a block this allocator did not hand out) the old
// block stays as it was and null is returned.
PLAT_API void* CoTaskMemRealloc(void* block, std::size_t size) noexcept;
// Null is allowed.
PLAT_API void CoTaskMemFree(void* block) noexcept;

}  // namespace plat
