#include "platform/com/task_memory.h"

#include <cstdlib>

namespace plat {

void* CoTaskMemAlloc(std::size_t size) noexcept {
    return std::malloc(size ? size : 1);  // a zero-size request still gets a block its caller frees
}

void* CoTaskMemRealloc(void* block, std::size_t size) noexcept {
    return std::realloc(block, size ? size : 1);
}

void CoTaskMemFree(void* block) noexcept {
    std::free(block);
}

}  // namespace plat
