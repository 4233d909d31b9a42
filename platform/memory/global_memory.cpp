/*
 * Keeps each global block in one process-wide table that maps a nonzero 32-bit id, which is also
 * the handle value, to the block's bytes, size and lock count. GlobalAlloc registers a block
 * through add, GlobalLock, GlobalUnlock and GlobalSize reach it through with, and GlobalFree drops
 * it through remove. One mutex guards both the id counter and the map.
 */
#include "platform/memory/global_memory.h"

#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include "platform/base/last_error.h"
#include "platform/base/mutex.h"
#include "platform/base/win32_error.h"

namespace plat {
namespace {

struct Block {
    std::unique_ptr<std::byte[]> data;
    std::size_t size = 0;
    DWORD locks = 0;
};

class BlockTable final {
  public:
    static BlockTable& instance() {
        static BlockTable table;
        return table;
    }

    HGLOBAL add(std::size_t bytes) {
        // The trailing () zero-fills the array. Allocating before taking the lock keeps the mutex
        // free meanwhile, and the array is simply dropped when the table turns out to be full.
        std::unique_ptr<std::byte[]> data(new (std::nothrow) std::byte[bytes]());
        if (!data) return nullptr;
        const MutexLock lock(mutex_);
        if (blocks_.size() >= UINT32_MAX) return nullptr;
        // Ids go round the 32-bit space, so a freed id comes back only after every other one was used.
        do {
            // next_ is unsigned 32-bit, so after 0xFFFFFFFF it wraps to 0, which is skipped so
            // that no handle is ever null.
            ++next_;
        } while (next_ == 0 || blocks_.contains(next_));
        blocks_.emplace(next_, Block{std::move(data), bytes, 0});
        return toHandle(next_);
    }

    // Runs `use` on the block with the table locked; false with 6 when there is none.
    template <typename Use>
    bool with(HGLOBAL memory, Use&& use) {
        const MutexLock lock(mutex_);
        const auto it = blocks_.find(toId(memory));
        if (memory == nullptr || it == blocks_.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        // The callback runs with the table locked, so a concurrent GlobalFree cannot destroy the
        // block between the lookup and its use.
        use(it->second);
        return true;
    }

    bool remove(HGLOBAL memory) {
        std::unique_ptr<std::byte[]> gone;  // freed after the lock is let go
        const MutexLock lock(mutex_);
        const auto it = blocks_.find(toId(memory));
        if (memory == nullptr || it == blocks_.end()) return false;
        gone = std::move(it->second.data);
        blocks_.erase(it);
        return true;
    }

    std::size_t live() {
        const MutexLock lock(mutex_);
        return blocks_.size();
    }

  private:
    static HGLOBAL toHandle(std::uint32_t id) {
        return reinterpret_cast<HGLOBAL>(static_cast<std::uintptr_t>(id));
    }
    // A value above 32 bits was never handed out; it maps to id 0, which no block has.
    static std::uint32_t toId(HGLOBAL memory) {
        const auto value = reinterpret_cast<std::uintptr_t>(memory);
        return value > UINT32_MAX ? 0 : static_cast<std::uint32_t>(value);
    }

    Mutex mutex_;
    std::uint32_t next_ PLAT_GUARDED_BY(mutex_) = 0;
    std::map<std::uint32_t, Block> blocks_ PLAT_GUARDED_BY(mutex_);
};

}  // namespace

HGLOBAL GlobalAlloc(UINT /*flags*/, std::size_t bytes) {
    if (bytes == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HGLOBAL memory = BlockTable::instance().add(bytes);
    if (!memory) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return memory;
}

void* GlobalLock(HGLOBAL memory) {
    void* address = nullptr;
    BlockTable::instance().with(memory, [&](Block& block) {
        ++block.locks;
        address = block.data.get();
    });
    return address;
}

BOOL GlobalUnlock(HGLOBAL memory) {
    BOOL stillLocked = FALSE;
    DWORD error = ERROR_SUCCESS;
    // Traced on the count: 2 becomes 1 and answers TRUE, leaving the last error untouched; 1
    // becomes 0 and answers FALSE with the error set to 0, so a caller can tell it from a failure;
    // 0 stays 0 and answers FALSE with 158. An unknown handle returns early with the 6 that with
    // set.
    if (!BlockTable::instance().with(memory, [&](Block& block) {
            if (block.locks == 0) {
                error = ERROR_NOT_LOCKED;
                return;
            }
            stillLocked = --block.locks > 0 ? TRUE : FALSE;
        }))
        return FALSE;
    if (!stillLocked) SetLastError(error);
    return stillLocked;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
    // Removal ignores the lock count, so a locked block is freed too.
    if (BlockTable::instance().remove(memory)) return nullptr;
    SetLastError(ERROR_INVALID_HANDLE);
    return memory;
}

std::size_t GlobalSize(HGLOBAL memory) {
    std::size_t size = 0;
    BlockTable::instance().with(memory, [&](Block& block) { size = block.size; });
    return size;
}

std::size_t globalMemoryLiveHandles() {
    return BlockTable::instance().live();
}

}  // namespace plat
