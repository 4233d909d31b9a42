#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>
#include "framework/include/raster_blocks.h"
#include "framework/mem_buffers/block_table.h"
#include "framework/mem_buffers/descriptor_access.h"
#include "platform/base/mutex.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/memory/file_mapping.h"

namespace membuffers {

// `RasterBlocks`: holds the attached buffer and one view of all of it, through which it reads and writes
// the block table; MapRange hands out views of their own, made by the buffer that was attached when they
// were asked for, so a view stays valid after the object moves to another buffer. The descriptor
// interface reads and writes the current block's entry. Any thread.
class RasterBlocks final : public plat::Object<IRasterBlocks, DescriptorAccess, IRasterBlocksUnit,
                                               IRasterBlocksSetup, IDescriptorMetaData> {
  public:
    RasterBlocks() = default;

    plat::HRESULT AllocateBlocks(plat::LONG blockSize, plat::LONG count) override;
    plat::HRESULT FirstBlock() override;
    plat::HRESULT NextBlock() override;
    plat::HRESULT MapRange(plat::LONGLONG offset, plat::LONGLONG length, void** view) override;
    plat::HRESULT UnmapRange(void* view) override;
    plat::HRESULT GetVBuffer(plat::IUnknown** buffer) override;
    plat::HRESULT SetVBuffer(IVBuffer* buffer) override;
    plat::HRESULT GetBlockSize(plat::LONGLONG* size) override;
    plat::HRESULT GetDataLength(plat::LONGLONG* length) override;
    plat::HRESULT SetDataLength(plat::LONGLONG length) override;
    plat::HRESULT SetSessionLevel(plat::LONG level) override;
    plat::HRESULT SetFrontStreamData(const plat::BYTE* bytes, plat::LONG count) override;
    plat::HRESULT SetBackStreamData(const plat::BYTE* bytes, plat::LONG count) override;

    plat::HRESULT SetUnitSize(plat::LONG unitSize) override;
    plat::HRESULT GetUnitExtraBytes(plat::LONG* extraBytes) override;

    plat::HRESULT SetUnitExtraBytes(plat::LONG extraBytes) override;
    plat::HRESULT GetSessionLevel(plat::LONG* level) override;
    plat::HRESULT GetFrontStreamData(const plat::BYTE** bytes, plat::LONG* count) override;
    plat::HRESULT GetBackStreamData(const plat::BYTE** bytes, plat::LONG* count) override;

    plat::HRESULT GetMetaDataXML(plat::BSTR* text) override;

  private:
    struct Range {
        void* view;
        plat::ComPtr<IVBuffer> buffer;  // the buffer that made the view
    };
    using Setting = plat::LONGLONG TableSettings::*;

    ~RasterBlocks() override;

    plat::HRESULT readField(DescriptorField field, plat::LONG& value) override;
    plat::HRESULT putFields(std::span<const DescriptorField> fields,
                            std::span<const plat::LONG> values) override;
    plat::HRESULT setText(std::u16string text) override;

    // Called with mutex_ held. Maps all of `buffer` and makes it the attached one; answers E_FAIL (still
    // attached) when its table does not validate.
    plat::HRESULT attach(plat::ComPtr<IVBuffer> buffer) PLAT_REQUIRES(mutex_);
    void detach() PLAT_REQUIRES(mutex_);
    BlockTable table() PLAT_REQUIRES(mutex_);
    // S_OK when there is a current block; E_UNEXPECTED without a buffer or blocks; E_FAIL for a damaged
    // table.
    plat::HRESULT haveBlock() PLAT_REQUIRES(mutex_);
    plat::HRESULT currentBlock(Block& block) PLAT_REQUIRES(mutex_);
    plat::HRESULT setSetting(HeaderField field, Setting local, plat::LONG value);
    plat::HRESULT getSetting(HeaderField field, Setting local, plat::LONG* value);
    static plat::HRESULT setStream(std::vector<plat::BYTE>& stream, const plat::BYTE* bytes,
                                   plat::LONG count);

    plat::Mutex mutex_;
    plat::ComPtr<IVBuffer> buffer_ PLAT_GUARDED_BY(mutex_);
    std::byte* view_ PLAT_GUARDED_BY(mutex_) = nullptr;
    std::size_t viewSize_ PLAT_GUARDED_BY(mutex_) = 0;
    std::uint32_t current_ PLAT_GUARDED_BY(mutex_) = 0;
    // The prefault of a buffer made here, still running while the caller names the buffer and starts its
    // first read.
    plat::BackgroundPrefault prefault_ PLAT_GUARDED_BY(mutex_);
    // What a new table starts with, and what is answered while there is none.
    TableSettings settings_ PLAT_GUARDED_BY(mutex_);
    std::vector<Range> ranges_ PLAT_GUARDED_BY(mutex_);
    std::vector<plat::BYTE> front_ PLAT_GUARDED_BY(mutex_);
    std::vector<plat::BYTE> back_ PLAT_GUARDED_BY(mutex_);
    std::optional<std::u16string> text_ PLAT_GUARDED_BY(mutex_);
};

}  // namespace membuffers
