/*
 * Reads, validates and writes the block table at the start of a shared buffer. requiredBufferSize
 * sizes a buffer for a layout, and divide writes a fresh table into it. Every other call first
 * revalidates the header through blockCount, and bounds the entry and its block by the buffer
 * through entryOffset and block, before any field is touched. Every access goes through load and
 * store, which are atomic on aligned addresses, so another process writing the same table is seen
 * one whole field at a time.
 */
#include "framework/mem_buffers/block_table.h"

#include <atomic>
#include <bit>
#include <cstring>

namespace membuffers {

static_assert(std::endian::native == std::endian::little,
              "the table is little-endian and its fields are accessed in place");

namespace {

// Rounds up to the next multiple of kBlockAlignment: 64 stays 64, 65 becomes 128.
constexpr std::uint64_t alignUp(std::uint64_t value) {
    return (value + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
}

constexpr std::uint64_t headerOffset(HeaderField field) {
    switch (field) {
        case HeaderField::SessionLevel:
            return offsets::kSessionLevel;
        case HeaderField::UnitSize:
            return offsets::kUnitSize;
        case HeaderField::UnitExtraBytes:
            return offsets::kUnitExtraBytes;
    }
    return offsets::kSessionLevel;
}

constexpr std::uint64_t valueOffset(DescriptorField field) {
    // Each descriptor value is 4 bytes wide from offset 24 of the entry, in enum order: the field
    // numbered 2 is at 32.
    return offsets::kValues + 4 * static_cast<std::uint64_t>(field);
}

}  // namespace

std::optional<std::uint64_t> requiredBufferSize(plat::LONG blockSize, plat::LONG count) {
    if (blockSize < 1 || count < 1) return std::nullopt;
    const std::uint64_t size = static_cast<std::uint64_t>(blockSize);
    const std::uint64_t blocks = static_cast<std::uint64_t>(count);
    // Below 2^31 each, so no product here overflows 64 bits.
    const std::uint64_t first = alignUp(kHeaderSize + blocks * kEntrySize);
    // Only the last block is left unpadded. For 3 blocks of 1000 bytes, the entries end at 64 +
    // 3*128 = 448, already aligned. The stride is 1024, so the total is 448 + 2*1024 + 1000 =
    // 3496.
    const std::uint64_t total = first + (blocks - 1) * alignUp(size) + size;
    if (total > kMaximumBufferSize) return std::nullopt;
    return total;
}

// Acquire pairs with the release in store, so a reader that sees the magic divide writes last also
// sees every field written before it.
template <class T>
T BlockTable::load(std::uint64_t offset) const {
    // Called with offset + sizeof(T) inside the buffer and aligned: checked by every caller.
    return std::atomic_ref<T>(*reinterpret_cast<T*>(buffer_.data() + offset)).load(std::memory_order_acquire);
}

template <class T>
void BlockTable::store(std::uint64_t offset, T value) {
    std::atomic_ref<T>(*reinterpret_cast<T*>(buffer_.data() + offset))
        .store(value, std::memory_order_release);
}

plat::HRESULT BlockTable::blockCount(std::uint32_t& count) const {
    count = 0;
    // A buffer too small to hold a header counts as never divided, not as damaged.
    if (buffer_.size() < kHeaderSize) return plat::S_FALSE;
    // atomic_ref needs every field aligned, and the fields are aligned relative to the buffer's
    // start, so the start must be 8-aligned.
    if (reinterpret_cast<std::uintptr_t>(buffer_.data()) % 8 != 0) return plat::E_FAIL;
    const std::uint32_t magic = load<std::uint32_t>(offsets::kMagic);
    if (magic == 0) {
        // A zero magic means an undivided buffer only when the whole header is zero. Anything
        // else, such as a header divide is partway through rewriting, gives E_FAIL.
        for (std::uint64_t at = 0; at < kHeaderSize; at += 8)
            if (load<std::uint64_t>(at) != 0) return plat::E_FAIL;
        return plat::S_FALSE;
    }
    const std::uint32_t blocks = load<std::uint32_t>(offsets::kCount);
    // The count bound is summed in 64 bits, so a huge count cannot wrap past the size check.
    if (magic != kTableMagic || load<std::uint32_t>(offsets::kVersion) != kLayoutVersion ||
        load<std::uint32_t>(offsets::kHeaderSize) != kHeaderSize ||
        load<std::uint32_t>(offsets::kEntrySize) != kEntrySize || blocks == 0 ||
        kHeaderSize + std::uint64_t{blocks} * kEntrySize > buffer_.size())
        return plat::E_FAIL;
    count = blocks;
    return plat::S_OK;
}

plat::HRESULT BlockTable::entryOffset(std::uint32_t index, std::uint64_t& offset,
                                      std::uint64_t& tableEnd) const {
    std::uint32_t count = 0;
    if (blockCount(count) != plat::S_OK || index >= count) return plat::E_FAIL;
    offset = kHeaderSize + std::uint64_t{index} * kEntrySize;
    tableEnd = kHeaderSize + std::uint64_t{count} * kEntrySize;
    return plat::S_OK;
}

plat::HRESULT BlockTable::block(std::uint32_t index, Block& out) const {
    std::uint64_t entry = 0, tableEnd = 0;
    if (const plat::HRESULT hr = entryOffset(index, entry, tableEnd); hr != plat::S_OK) return hr;
    // The count may change after it was checked; the entry's bytes stay inside the buffer whatever it says
    // then, as the buffer's size never changes.
    const std::uint64_t offset = load<std::uint64_t>(entry + offsets::kBlockOffset);
    const std::uint64_t capacity = load<std::uint64_t>(entry + offsets::kCapacity);
    // The block must start after the entries, so writing it never touches the table, and it must
    // end inside the buffer. Capacity is compared with the room left rather than with offset +
    // capacity, which could overflow.
    if (offset < tableEnd || offset > buffer_.size() || capacity == 0 || capacity > buffer_.size() - offset)
        return plat::E_FAIL;
    out = {offset, capacity};
    return plat::S_OK;
}

plat::HRESULT BlockTable::dataLength(std::uint32_t index, plat::LONGLONG& length) const {
    Block checked;
    if (const plat::HRESULT hr = block(index, checked); hr != plat::S_OK) return hr;
    // The length is read at its own offset and checked against the capacity that block already
    // read.
    const plat::LONGLONG stored =
        load<plat::LONGLONG>(kHeaderSize + std::uint64_t{index} * kEntrySize + offsets::kDataLength);
    if (stored < 0 || static_cast<std::uint64_t>(stored) > checked.capacity) return plat::E_FAIL;
    length = stored;
    return plat::S_OK;
}

plat::HRESULT BlockTable::setDataLength(std::uint32_t index, plat::LONGLONG length) {
    Block checked;
    if (const plat::HRESULT hr = block(index, checked); hr != plat::S_OK) return hr;
    if (length < 0 || static_cast<std::uint64_t>(length) > checked.capacity) return plat::E_INVALIDARG;
    store<plat::LONGLONG>(kHeaderSize + std::uint64_t{index} * kEntrySize + offsets::kDataLength, length);
    return plat::S_OK;
}

plat::HRESULT BlockTable::value(std::uint32_t index, DescriptorField field, plat::LONG& value) const {
    std::uint64_t entry = 0, tableEnd = 0;
    if (const plat::HRESULT hr = entryOffset(index, entry, tableEnd); hr != plat::S_OK) return hr;
    value = load<plat::LONG>(entry + valueOffset(field));
    return plat::S_OK;
}

plat::HRESULT BlockTable::setValues(std::uint32_t index, std::span<const DescriptorField> fields,
                                    std::span<const plat::LONG> values) {
    std::uint64_t entry = 0, tableEnd = 0;
    if (const plat::HRESULT hr = entryOffset(index, entry, tableEnd); hr != plat::S_OK) return hr;
    // Pairs are stored one by one, up to the shorter span, each as its own atomic store.
    for (std::size_t i = 0; i < fields.size() && i < values.size(); ++i)
        store<plat::LONG>(entry + valueOffset(fields[i]), values[i]);
    return plat::S_OK;
}

plat::HRESULT BlockTable::headerValue(HeaderField field, plat::LONGLONG& value) const {
    std::uint32_t count = 0;
    if (const plat::HRESULT hr = blockCount(count); hr != plat::S_OK)
        return hr == plat::S_FALSE ? plat::E_FAIL : hr;
    value = load<plat::LONGLONG>(headerOffset(field));
    return plat::S_OK;
}

plat::HRESULT BlockTable::setHeaderValue(HeaderField field, plat::LONGLONG value) {
    std::uint32_t count = 0;
    if (const plat::HRESULT hr = blockCount(count); hr != plat::S_OK)
        return hr == plat::S_FALSE ? plat::E_FAIL : hr;
    store<plat::LONGLONG>(headerOffset(field), value);
    return plat::S_OK;
}

plat::HRESULT BlockTable::divide(plat::LONG blockSize, plat::LONG count, const TableSettings& settings) {
    const auto required = requiredBufferSize(blockSize, count);
    // requiredBufferSize also rejects a size or count below 1, so the later conversions to
    // unsigned are exact.
    if (!required || *required > buffer_.size()) return plat::E_INVALIDARG;
    if (reinterpret_cast<std::uintptr_t>(buffer_.data()) % 8 != 0) return plat::E_FAIL;
    // A reader that looks while the table is rewritten finds a table that does not validate.
    store<std::uint32_t>(offsets::kMagic, 0);
    const std::uint64_t blocks = static_cast<std::uint64_t>(count);
    const std::uint64_t tableEnd = kHeaderSize + blocks * kEntrySize;
    // The magic is already zero. This clears from byte 8 to the end of the entries, so old lengths
    // and descriptor values never carry over; the blocks' bytes are left as they were.
    for (std::uint64_t at = 8; at < tableEnd; at += 8)
        store<std::uint64_t>(at, 0);
    const std::uint64_t first = alignUp(tableEnd);
    const std::uint64_t stride = alignUp(static_cast<std::uint64_t>(blockSize));
    for (std::uint64_t i = 0; i < blocks; ++i) {
        const std::uint64_t entry = kHeaderSize + i * kEntrySize;
        // Block i starts at first + i*stride; in the example above, block 1 is at 448 + 1024 =
        // 1472.
        store<std::uint64_t>(entry + offsets::kBlockOffset, first + i * stride);
        store<std::uint64_t>(entry + offsets::kCapacity, static_cast<std::uint64_t>(blockSize));
    }
    store<std::uint32_t>(offsets::kVersion, kLayoutVersion);
    store<std::uint32_t>(offsets::kHeaderSize, static_cast<std::uint32_t>(kHeaderSize));
    store<std::uint32_t>(offsets::kEntrySize, static_cast<std::uint32_t>(kEntrySize));
    store<std::uint32_t>(offsets::kCount, static_cast<std::uint32_t>(count));
    store<plat::LONGLONG>(offsets::kSessionLevel, settings.sessionLevel);
    store<plat::LONGLONG>(offsets::kUnitSize, settings.unitSize);
    store<plat::LONGLONG>(offsets::kUnitExtraBytes, settings.unitExtraBytes);
    // Written last, with release, so the table validates only once every field above is in place.
    store<std::uint32_t>(offsets::kMagic, kTableMagic);
    return plat::S_OK;
}

}  // namespace membuffers
