#pragma once
#include <cstddef>
#include "platform/base/export.h"
#include "platform/base/types.h"

// Memory whose every address fits in 32 bits, for records that carry an address in a 32-bit field (the
// scan-and-send application's records, the task allocator's blocks handed to it).
//
// One arena of address space below 2 GB is reserved on first use and carved into 16-byte aligned blocks;
// only pages that are touched take memory. All functions: any thread.
namespace plat {

// The most bytes the arena holds in all.
inline constexpr std::size_t kLowMemoryCapacity = std::size_t{256} << 20;

// A block of at least `bytes` bytes (a block also for 0), zero-filled, below 4 GB; null when the arena
// cannot hold it (or cannot be reserved).
PLAT_API void* lowMemoryAllocate(std::size_t bytes) noexcept;
// Gives a block back; null and addresses the arena did not hand out are ignored.
PLAT_API void lowMemoryFree(void* block) noexcept;
// The usable size of a block the arena handed out, 0 for anything else.
PLAT_API std::size_t lowMemorySize(const void* block) noexcept;
// How many blocks are handed out and not yet freed, for tests that check nothing leaks.
PLAT_API std::size_t lowMemoryLiveBlocks() noexcept;

// A 32-bit address value as a pointer (zero extension: 0x80000000 stays 0x0000000080000000).
PLAT_API void* addressFromValue32(LONG value) noexcept;
// The 32-bit value of an address; false, and `value` untouched, when the address does not fit.
PLAT_API bool valueFromAddress32(const void* address, LONG& value) noexcept;

}  // namespace plat
