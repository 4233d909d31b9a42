/*
 * Serves the low-memory functions from one LowArena that is made on first use and never destroyed.
 * Each block is known by its offset from the arena base, so lookups and merges work on plain
 * integers. The wrappers below add only null handling and the 32-bit address conversions.
 */
#include "platform/memory/low_memory.h"

#include <sys/mman.h>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include "platform/base/mutex.h"

// The arena is one reservation made with the kernel's below-2-GB placement, so the sanitizers' own
// placement of ordinary mappings does not matter. Blocks are found first-fit in a map of free ranges
// (offset to size) that is merged on every free; a map of used ranges gives the size back on free.
namespace plat {
namespace {

constexpr std::size_t kAlignment = 16;

class LowArena final {
  public:
    void* allocate(std::size_t bytes) {
        // Rounds up to a multiple of 16, and 0 gets a block of its own: 0 gives 16, 16 stays 16,
        // and 20 gives 32.
        const std::size_t size = bytes == 0 ? kAlignment : (bytes + kAlignment - 1) / kAlignment * kAlignment;
        if (bytes > kLowMemoryCapacity) return nullptr;
        MutexLock lock(mutex_);
        // The first call reserves the arena. After a failed reservation, every later call answers
        // null without trying again.
        if (!reserve()) return nullptr;
        for (auto it = free_.begin(); it != free_.end(); ++it) {
            if (it->second < size) continue;
            const std::size_t offset = it->first;
            const std::size_t left = it->second - size;
            free_.erase(it);
            if (left) free_.emplace(offset + size, left);
            used_.emplace(offset, size);
            std::byte* at = base_ + offset;
            // A reused range still holds what its last owner wrote, so the block is cleared each
            // time.
            std::memset(at, 0, size);
            return at;
        }
        return nullptr;
    }

    void release(void* block) {
        MutexLock lock(mutex_);
        const auto used = usedOf(block);
        if (used == used_.end()) return;
        std::size_t offset = used->first;
        std::size_t size = used->second;
        used_.erase(used);
        // next is the first free range at or after the freed one. Example: with free {0:32,
        // 64:16}, releasing 32:32 first absorbs 64:16 into 32:48, then finds 0:32 ending at 32 and
        // grows it to 0:80, so no entry for 32 is added.
        auto next = free_.lower_bound(offset);
        if (next != free_.end() && next->first == offset + size) {
            size += next->second;
            next = free_.erase(next);
        }
        if (next != free_.begin()) {
            auto before = std::prev(next);
            if (before->first + before->second == offset) {
                before->second += size;
                return;
            }
        }
        free_.emplace(offset, size);
    }

    std::size_t sizeOf(const void* block) {
        MutexLock lock(mutex_);
        const auto used = usedOf(block);
        return used == used_.end() ? 0 : used->second;
    }

    std::size_t live() {
        MutexLock lock(mutex_);
        return used_.size();
    }

  private:
    // Called with mutex_ held.
    bool reserve() PLAT_REQUIRES(mutex_) {
        if (base_) return true;
        if (failed_) return false;
        void* at = ::mmap(nullptr, kLowMemoryCapacity, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_32BIT, -1, 0);
        // MAP_32BIT asks for low placement, and the end of the whole arena is still checked
        // against 4 GB; a mapping that ends above it is given back and counts as a failure.
        if (at == MAP_FAILED || reinterpret_cast<std::uintptr_t>(at) + kLowMemoryCapacity > 0x100000000u) {
            if (at != MAP_FAILED) ::munmap(at, kLowMemoryCapacity);
            failed_ = true;
            return false;
        }
        base_ = static_cast<std::byte*>(at);
        free_.emplace(0, kLowMemoryCapacity);
        return true;
    }

    // Called with mutex_ held.
    std::map<std::size_t, std::size_t>::iterator usedOf(const void* block) PLAT_REQUIRES(mutex_) {
        const auto* at = static_cast<const std::byte*>(block);
        // An address inside the arena that is not the start of a block also answers end.
        if (!base_ || !at || at < base_ || at >= base_ + kLowMemoryCapacity) return used_.end();
        return used_.find(static_cast<std::size_t>(at - base_));
    }

    Mutex mutex_;
    std::byte* base_ PLAT_GUARDED_BY(mutex_) = nullptr;
    bool failed_ PLAT_GUARDED_BY(mutex_) = false;
    std::map<std::size_t, std::size_t> free_ PLAT_GUARDED_BY(mutex_);
    std::map<std::size_t, std::size_t> used_ PLAT_GUARDED_BY(mutex_);
};

// Never destroyed: blocks may be freed by static destructors of any module.
LowArena& arena() {
    static LowArena* const instance = new LowArena;
    return *instance;
}

}  // namespace

void* lowMemoryAllocate(std::size_t bytes) noexcept {
    try {
        return arena().allocate(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void lowMemoryFree(void* block) noexcept {
    if (block) arena().release(block);
}

std::size_t lowMemorySize(const void* block) noexcept {
    return block ? arena().sizeOf(block) : 0;
}

std::size_t lowMemoryLiveBlocks() noexcept {
    return arena().live();
}

void* addressFromValue32(LONG value) noexcept {
    // Going through uint32_t first gives zero extension rather than sign extension: -1 becomes
    // 0xFFFFFFFF, not all ones across 64 bits.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(value)));
}

bool valueFromAddress32(const void* address, LONG& value) noexcept {
    const auto bits = reinterpret_cast<std::uintptr_t>(address);
    if (bits > 0xFFFFFFFFu) return false;
    value = static_cast<LONG>(static_cast<std::uint32_t>(bits));
    return true;
}

}  // namespace plat
