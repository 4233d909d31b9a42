/*
 * Divides a shared virtual buffer into blocks through a BlockTable over one view of the whole
 * buffer, and walks a current block through them. AllocateBlocks creates a buffer when none is
 * attached, while SetVBuffer attaches one the caller gives. Every block operation checks haveBlock
 * first and then goes through table(). Settings made while there is no table are kept in settings_
 * and seed the next divide. MapRange views are recorded with their buffer until UnmapRange
 * releases them.
 */
#include "framework/mem_buffers/raster_blocks_object.h"

#include <algorithm>
#include <limits>
#include <new>
#include "framework/mem_buffers/raster_block_descriptor_object.h"
#include "framework/mem_buffers/vbuffer_object.h"
#include "platform/com/bstr.h"
#include "platform/memory/file_mapping.h"

namespace membuffers {

// Only the whole-buffer view is unmapped here; views still recorded in ranges_ keep their own
// buffer reference.
RasterBlocks::~RasterBlocks() {
    plat::MutexLock lock(mutex_);
    detach();
}

plat::HRESULT RasterBlocks::attach(plat::ComPtr<IVBuffer> buffer) {
    plat::LONGLONG size = 0;
    if (const plat::HRESULT hr = buffer->GetSize(&size); plat::FAILED(hr)) return hr;
    void* view = nullptr;
    if (const plat::HRESULT hr = buffer->Map(0, size, &view); plat::FAILED(hr)) return hr;
    // This point is reached only once the new view exists, so any failure above leaves the
    // previous buffer attached and mapped.
    detach();
    buffer_ = std::move(buffer);
    view_ = static_cast<std::byte*>(view);
    viewSize_ = static_cast<std::size_t>(size);
    current_ = 0;
    std::uint32_t count = 0;
    // blockCount is called only to validate the table in the new view; the count itself is
    // discarded.
    return plat::FAILED(table().blockCount(count)) ? plat::E_FAIL : plat::S_OK;
}

void RasterBlocks::detach() {
    if (buffer_ && view_) buffer_->Unmap(view_);
    buffer_.reset();
    view_ = nullptr;
    viewSize_ = 0;
    current_ = 0;
}

BlockTable RasterBlocks::table() {
    return BlockTable({view_, viewSize_});
}

plat::HRESULT RasterBlocks::haveBlock() {
    if (!view_) return plat::E_UNEXPECTED;
    std::uint32_t count = 0;
    const plat::HRESULT hr = table().blockCount(count);
    // Any other failure passes through unchanged, so S_OK alone means the current block can be
    // read.
    if (hr == plat::S_FALSE) return plat::E_UNEXPECTED;
    return hr;
}

plat::HRESULT RasterBlocks::currentBlock(Block& block) {
    if (const plat::HRESULT hr = haveBlock(); hr != plat::S_OK) return hr;
    return table().block(current_, block);
}

plat::HRESULT RasterBlocks::AllocateBlocks(plat::LONG blockSize, plat::LONG count) {
    // The size is checked before the lock is taken; a block size and count that yield no size
    // answer E_INVALIDARG.
    const auto required = requiredBufferSize(blockSize, count);
    if (!required) return plat::E_INVALIDARG;
    plat::MutexLock lock(mutex_);
    // An attached buffer is reused as it is and only divided again; a new one, sized by
    // requiredBufferSize, is made only when none is attached.
    if (!buffer_) {
        plat::ComPtr<IVBuffer> created;
        if (const plat::HRESULT hr = plat::createObject<VBuffer>(nullptr, IID_IVBuffer, created.outVoid());
            plat::FAILED(hr))
            return hr;
        const plat::Bstr name(u"RasterBlocks");
        if (const plat::HRESULT hr = created->Create(static_cast<plat::LONG>(*required), name.get());
            plat::FAILED(hr))
            return hr;
        if (const plat::HRESULT hr = attach(std::move(created)); plat::FAILED(hr)) return hr;
        // The blocks of a buffer made here are filled whole, the first sheet too: its pages are made
        // present rather than faulted in one at a time while it arrives, on a thread of their own while the
        // caller names the buffer, locks the scanner and starts reading. Where that fails they are faulted
        // in as before.
        prefault_ = plat::BackgroundPrefault(view_);
    }
    // divide lays out the table with settings_ as its header values. On success the walk restarts
    // at block 0; on failure current_ is left as it was.
    const plat::HRESULT hr = table().divide(blockSize, count, settings_);
    if (plat::SUCCEEDED(hr)) current_ = 0;
    return hr;
}

plat::HRESULT RasterBlocks::FirstBlock() {
    plat::MutexLock lock(mutex_);
    if (!view_) return plat::S_FALSE;
    std::uint32_t count = 0;
    const plat::HRESULT hr = table().blockCount(count);
    // Only a table that answers S_OK resets the walk to the first block; its S_FALSE or error is
    // passed back unchanged.
    if (hr == plat::S_OK) current_ = 0;
    return hr;
}

plat::HRESULT RasterBlocks::NextBlock() {
    plat::MutexLock lock(mutex_);
    if (!view_) return plat::S_FALSE;
    std::uint32_t count = 0;
    const plat::HRESULT hr = table().blockCount(count);
    if (hr != plat::S_OK) return hr;
    // The sum is widened to 64 bits so the increment cannot wrap. With 3 blocks and current_ at 2,
    // 3 >= 3 answers S_FALSE and the position stays on the last block.
    if (current_ + std::uint64_t{1} >= count) return plat::S_FALSE;
    ++current_;
    return plat::S_OK;
}

plat::HRESULT RasterBlocks::MapRange(plat::LONGLONG offset, plat::LONGLONG length, void** view) {
    if (!view) return plat::E_POINTER;
    *view = nullptr;
    plat::MutexLock lock(mutex_);
    Block block;
    if (const plat::HRESULT hr = currentBlock(block); hr != plat::S_OK) return hr;
    // The offset and length must fit inside the block's capacity, and subtracting rather than
    // adding avoids overflow. With capacity 100 and offset 60, a length of 40 passes and 41
    // answers E_INVALIDARG.
    if (offset < 0 || length < 1 || static_cast<std::uint64_t>(offset) > block.capacity ||
        static_cast<std::uint64_t>(length) > block.capacity - static_cast<std::uint64_t>(offset))
        return plat::E_INVALIDARG;
    try {
        ranges_.reserve(ranges_.size() + 1);  // so that recording the view cannot fail once it exists
    } catch (const std::bad_alloc&) {
        return plat::E_OUTOFMEMORY;
    }
    void* mapped = nullptr;
    // The offset passed in is relative to the block, so the buffer is mapped at the block's own
    // offset plus that value.
    const auto at = static_cast<plat::LONGLONG>(block.offset) + offset;
    if (const plat::HRESULT hr = buffer_->Map(at, length, &mapped); plat::FAILED(hr)) return hr;
    ranges_.push_back({mapped, buffer_});
    *view = mapped;
    return plat::S_OK;
}

plat::HRESULT RasterBlocks::UnmapRange(void* view) {
    plat::ComPtr<IVBuffer> owner;
    {
        plat::MutexLock lock(mutex_);
        const auto found = std::find_if(ranges_.begin(), ranges_.end(),
                                        [&](const Range& range) { return range.view == view; });
        // A null view, or one not recorded here (including one already unmapped), answers
        // E_INVALIDARG.
        if (!view || found == ranges_.end()) return plat::E_INVALIDARG;
        owner = std::move(found->buffer);
        ranges_.erase(found);
    }
    // Unmap runs after the lock is released, through the owner taken out of the record, which
    // keeps that buffer alive until the call returns.
    return owner->Unmap(view);
}

plat::HRESULT RasterBlocks::GetVBuffer(plat::IUnknown** buffer) {
    if (!buffer) return plat::E_POINTER;
    *buffer = nullptr;
    plat::MutexLock lock(mutex_);
    // Having no buffer attached is not an error: the out pointer is left null and S_OK is
    // returned.
    if (!buffer_) return plat::S_OK;
    return buffer_->QueryInterface(plat::IID_IUnknown, reinterpret_cast<void**>(buffer));
}

plat::HRESULT RasterBlocks::SetVBuffer(IVBuffer* buffer) {
    plat::MutexLock lock(mutex_);
    // A null buffer detaches; neither the prefault nor the recorded MapRange views are touched.
    if (!buffer) {
        detach();
        return plat::S_OK;
    }
    return attach(plat::ComPtr<IVBuffer>(buffer));
}

plat::HRESULT RasterBlocks::GetBlockSize(plat::LONGLONG* size) {
    if (!size) return plat::E_POINTER;
    *size = 0;
    plat::MutexLock lock(mutex_);
    Block block;
    if (const plat::HRESULT hr = currentBlock(block); hr != plat::S_OK) return hr;
    *size = static_cast<plat::LONGLONG>(block.capacity);
    return plat::S_OK;
}

plat::HRESULT RasterBlocks::GetDataLength(plat::LONGLONG* length) {
    if (!length) return plat::E_POINTER;
    *length = 0;
    plat::MutexLock lock(mutex_);
    if (const plat::HRESULT hr = haveBlock(); hr != plat::S_OK) return hr;
    return table().dataLength(current_, *length);
}

plat::HRESULT RasterBlocks::SetDataLength(plat::LONGLONG length) {
    plat::MutexLock lock(mutex_);
    if (const plat::HRESULT hr = haveBlock(); hr != plat::S_OK) return hr;
    return table().setDataLength(current_, length);
}

plat::HRESULT RasterBlocks::setSetting(HeaderField field, Setting local, plat::LONG value) {
    plat::MutexLock lock(mutex_);
    const plat::HRESULT hr = haveBlock();
    // With no buffer or no blocks, the value goes only into settings_, where it waits for the next
    // table that divide makes; any other failure is returned.
    if (hr == plat::E_UNEXPECTED) {
        settings_.*local = value;
        return plat::S_OK;
    }
    if (hr != plat::S_OK) return hr;
    return table().setHeaderValue(field, value);
}

plat::HRESULT RasterBlocks::getSetting(HeaderField field, Setting local, plat::LONG* value) {
    if (!value) return plat::E_POINTER;
    *value = 0;
    plat::MutexLock lock(mutex_);
    // settings_ is the default answer, replaced by the header's value when a current block exists.
    plat::LONGLONG stored = settings_.*local;
    const plat::HRESULT hr = haveBlock();
    if (hr == plat::S_OK) {
        if (const plat::HRESULT read = table().headerValue(field, stored); plat::FAILED(read)) return read;
    } else if (hr != plat::E_UNEXPECTED) {
        return hr;
    }
    // The value is held as a LONGLONG, so one outside the LONG range answers E_FAIL rather than
    // being truncated.
    if (stored < std::numeric_limits<plat::LONG>::min() || stored > std::numeric_limits<plat::LONG>::max())
        return plat::E_FAIL;
    *value = static_cast<plat::LONG>(stored);
    return plat::S_OK;
}

plat::HRESULT RasterBlocks::SetSessionLevel(plat::LONG level) {
    return setSetting(HeaderField::SessionLevel, &TableSettings::sessionLevel, level);
}

plat::HRESULT RasterBlocks::GetSessionLevel(plat::LONG* level) {
    return getSetting(HeaderField::SessionLevel, &TableSettings::sessionLevel, level);
}

plat::HRESULT RasterBlocks::SetUnitSize(plat::LONG unitSize) {
    if (unitSize < 0) return plat::E_INVALIDARG;
    return setSetting(HeaderField::UnitSize, &TableSettings::unitSize, unitSize);
}

plat::HRESULT RasterBlocks::SetUnitExtraBytes(plat::LONG extraBytes) {
    if (extraBytes < 0) return plat::E_INVALIDARG;
    return setSetting(HeaderField::UnitExtraBytes, &TableSettings::unitExtraBytes, extraBytes);
}

plat::HRESULT RasterBlocks::GetUnitExtraBytes(plat::LONG* extraBytes) {
    return getSetting(HeaderField::UnitExtraBytes, &TableSettings::unitExtraBytes, extraBytes);
}

plat::HRESULT RasterBlocks::setStream(std::vector<plat::BYTE>& stream, const plat::BYTE* bytes,
                                      plat::LONG count) {
    if (count < 0) return plat::E_INVALIDARG;
    // A null pointer is accepted only with a count of 0, which empties the stream.
    if (!bytes && count > 0) return plat::E_POINTER;
    try {
        stream.assign(bytes, bytes + count);
    } catch (const std::bad_alloc&) {
        return plat::E_OUTOFMEMORY;
    }
    return plat::S_OK;
}

plat::HRESULT RasterBlocks::SetFrontStreamData(const plat::BYTE* bytes, plat::LONG count) {
    plat::MutexLock lock(mutex_);
    return setStream(front_, bytes, count);
}

plat::HRESULT RasterBlocks::SetBackStreamData(const plat::BYTE* bytes, plat::LONG count) {
    plat::MutexLock lock(mutex_);
    return setStream(back_, bytes, count);
}

plat::HRESULT RasterBlocks::GetFrontStreamData(const plat::BYTE** bytes, plat::LONG* count) {
    if (!bytes || !count) return plat::E_POINTER;
    plat::MutexLock lock(mutex_);
    *bytes = front_.data();
    *count = static_cast<plat::LONG>(front_.size());
    return plat::S_OK;
}

plat::HRESULT RasterBlocks::GetBackStreamData(const plat::BYTE** bytes, plat::LONG* count) {
    if (!bytes || !count) return plat::E_POINTER;
    plat::MutexLock lock(mutex_);
    *bytes = back_.data();
    *count = static_cast<plat::LONG>(back_.size());
    return plat::S_OK;
}

plat::HRESULT RasterBlocks::GetMetaDataXML(plat::BSTR* text) {
    plat::MutexLock lock(mutex_);
    return copyText(text_, text);
}

plat::HRESULT RasterBlocks::readField(DescriptorField field, plat::LONG& value) {
    plat::MutexLock lock(mutex_);
    if (const plat::HRESULT hr = haveBlock(); hr != plat::S_OK) return hr;
    // The field is read from the current block's entry in the mapped table, not from a copy held
    // by this object.
    return table().value(current_, field, value);
}

plat::HRESULT RasterBlocks::putFields(std::span<const DescriptorField> fields,
                                      std::span<const plat::LONG> values) {
    plat::MutexLock lock(mutex_);
    if (const plat::HRESULT hr = haveBlock(); hr != plat::S_OK) return hr;
    return table().setValues(current_, fields, values);
}

plat::HRESULT RasterBlocks::setText(std::u16string text) {
    plat::MutexLock lock(mutex_);
    text_ = std::move(text);
    return plat::S_OK;
}

}  // namespace membuffers
