#pragma once
#include <cstddef>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include "framework/include/raster_block_descriptor.h"
#include "framework/include/raster_blocks.h"
#include "framework/include/vbuffer.h"
#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/com_ptr.h"
#include "support/meta_buffer_record.h"

class SideFiles;

// The buffers of a job as the framework makes them (ZRNMemBuffers.dll): the metadata buffer "Meta" of
// 2 MiB, into which the service writes its record after each Read, and the raster buffer divided into
// raster blocks, into which the service reads a sheet. Main thread only, inside an apartment.
class SheetBuffers final {
  public:
    static constexpr plat::LONG kMetaSize = 0x200000;

    SheetBuffers() = default;
    SheetBuffers(const SheetBuffers&) = delete;
    SheetBuffers& operator=(const SheetBuffers&) = delete;
    ~SheetBuffers();

    // Creates both buffers, `blockCount` blocks of `blockSize` bytes in the raster buffer; on failure the
    // HRESULT and the step that gave it in `step`.
    plat::HRESULT create(plat::LONG blockSize, plat::LONG blockCount, std::string& step);

    // The names Read takes (the buffers' own, as GetName answers them) and the raster buffer's size.
    const std::u16string& rasterName() const { return rasterName_; }
    const std::u16string& metaName() const { return metaName_; }
    plat::LONGLONG rasterSize() const { return rasterSize_; }

    // Before a Read: every block empty, no session level and a record of no document, so that all the
    // next Read leaves is its own.
    plat::HRESULT clear();
    // After a Read: the session level the blocks reached, and the record (none when it does not read).
    plat::HRESULT sessionLevel(plat::LONG& level) const;
    std::optional<MetaBufferContents> record() const;
    // Hands every filled block, in order, to `files` as a piece of the side its descriptor names, with
    // `document` to write beside it; `pieces` counts them. False with the reason on `err`.
    bool writeBlocks(SideFiles& files, const std::u16string& document, std::size_t& pieces,
                     std::ostream& err);

  private:
    plat::ComPtr<IVBuffer> meta_;
    void* metaView_ = nullptr;
    plat::ComPtr<IRasterBlocks> blocks_;
    plat::ComPtr<IRasterBlockDescriptor> descriptor_;  // of the current block
    plat::ComPtr<IRasterBlocksSetup> setup_;
    std::u16string rasterName_, metaName_;
    plat::LONGLONG rasterSize_ = 0;
};
