#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include "framework/include/raster_block_descriptor.h"
#include "platform/base/hresult.h"
#include "platform/base/types.h"

// The table of raster blocks at the start of a shared buffer. Every field is fixed-width little-endian
// at an offset aligned to its width:
//
//   header, 64 bytes at 0        0 u32 magic, 4 u32 layout version, 8 u32 header size, 12 u32 entry size,
//                                16 u32 block count, 20 u32 0, 24 i64 session level, 32 i64 unit size,
//                                40 i64 unit extra bytes, 48..63 zero
//   one entry per block, 128     0 u64 offset of the block's bytes, 8 u64 capacity, 16 i64 filled length,
//   bytes each, after the header 24 25 x i32 descriptor values (interface order), 124 zero
//   the blocks' bytes            at 64-byte aligned offsets after the entries
//
// Another process may rewrite the table at any time, so nothing read from it is trusted: each call reads
// the header and the entry it needs once, checks them against the buffer's size, and uses only what it
// checked. Every field is read and written with one atomic access, so a reader sees a value whole.
namespace membuffers {

inline constexpr std::uint32_t kTableMagic = 0x5442525A;  // "ZRBT"
inline constexpr std::uint32_t kLayoutVersion = 1;
inline constexpr std::uint64_t kHeaderSize = 64;
inline constexpr std::uint64_t kEntrySize = 128;
inline constexpr std::uint64_t kBlockAlignment = 64;
// The largest buffer AllocateBlocks makes or divides a share of: table and blocks together.
inline constexpr std::uint64_t kMaximumBufferSize = std::uint64_t{1} << 30;

namespace offsets {
inline constexpr std::uint64_t kMagic = 0, kVersion = 4, kHeaderSize = 8, kEntrySize = 12, kCount = 16,
                               kSessionLevel = 24, kUnitSize = 32, kUnitExtraBytes = 40;
inline constexpr std::uint64_t kBlockOffset = 0, kCapacity = 8, kDataLength = 16, kValues = 24;
}  // namespace offsets

// The buffer size `count` blocks of `blockSize` bytes need with their table; nullopt above
// kMaximumBufferSize or for a size or count below 1.
std::optional<std::uint64_t> requiredBufferSize(plat::LONG blockSize, plat::LONG count);

// The values a new table starts with.
struct TableSettings {
    plat::LONGLONG sessionLevel = 0;
    plat::LONGLONG unitSize = 0;
    plat::LONGLONG unitExtraBytes = 0;
};

enum class HeaderField { SessionLevel, UnitSize, UnitExtraBytes };

struct Block {
    std::uint64_t offset = 0;  // from the start of the buffer
    std::uint64_t capacity = 0;
};

// A view of a whole buffer, read and written as a block table. Not owning; not locked (the owner locks).
class BlockTable final {
  public:
    explicit BlockTable(std::span<std::byte> buffer) noexcept : buffer_(buffer) {}

    // S_OK with the block count of a valid table; S_FALSE with 0 for a buffer never divided (its header
    // all zero, or too small for one); E_FAIL for anything else.
    plat::HRESULT blockCount(std::uint32_t& count) const;
    // Writes a new table of `count` blocks; E_INVALIDARG when they do not fit the buffer.
    plat::HRESULT divide(plat::LONG blockSize, plat::LONG count, const TableSettings& settings);

    // The block `index` of a valid table: E_FAIL when the table or the entry does not validate, or the
    // index is past the count.
    plat::HRESULT block(std::uint32_t index, Block& block) const;
    plat::HRESULT dataLength(std::uint32_t index, plat::LONGLONG& length) const;
    // E_INVALIDARG for a length outside 0 to the capacity.
    plat::HRESULT setDataLength(std::uint32_t index, plat::LONGLONG length);
    plat::HRESULT value(std::uint32_t index, DescriptorField field, plat::LONG& value) const;
    plat::HRESULT setValues(std::uint32_t index, std::span<const DescriptorField> fields,
                            std::span<const plat::LONG> values);
    plat::HRESULT headerValue(HeaderField field, plat::LONGLONG& value) const;
    plat::HRESULT setHeaderValue(HeaderField field, plat::LONGLONG value);

  private:
    // The entry's offset and the end of all entries, for an index below the count of a valid table.
    plat::HRESULT entryOffset(std::uint32_t index, std::uint64_t& offset, std::uint64_t& tableEnd) const;
    template <class T>
    T load(std::uint64_t offset) const;
    template <class T>
    void store(std::uint64_t offset, T value);

    std::span<std::byte> buffer_;
};

}  // namespace membuffers
