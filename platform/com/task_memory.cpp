/*
 * Uses the low-memory allocator as the COM task allocator; realloc is done as allocate, copy and
 * free, with lowMemorySize giving the old block's length.
 */
#include "platform/com/task_memory.h"

#include <algorithm>
#include <cstring>
#include "platform/memory/low_memory.h"

namespace plat {

void* CoTaskMemAlloc(std::size_t size) noexcept {
    return lowMemoryAllocate(size);
}

void* CoTaskMemRealloc(void* block, std::size_t size) noexcept {
    if (!block) return lowMemoryAllocate(size);
    const std::size_t old = lowMemorySize(block);
    if (old == 0) return nullptr;
    void* moved = lowMemoryAllocate(size);
    if (!moved) return nullptr;
    // Only the smaller size is copied, so shrinking truncates the data and growing leaves the tail
    // uninitialized.
    std::memcpy(moved, block, std::min(old, size));
    lowMemoryFree(block);
    return moved;
}

void CoTaskMemFree(void* block) noexcept {
    lowMemoryFree(block);
}

}  // namespace plat
