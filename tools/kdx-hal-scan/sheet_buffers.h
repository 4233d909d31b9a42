#pragma once
#include <cstddef>
#include <ostream>
#include <span>
#include <string>
#include "framework/include/raster_block_descriptor.h"
#include "framework/include/raster_blocks.h"
#include "framework/include/vbuffer.h"
#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/com_ptr.h"

class SideFiles;

// The payload of a job as the framework makes it (ZRNMemBuffers.dll): raster blocks in a shared raster
// buffer, into which the service reads a sheet or a part of one, and which the in-process module hands the
// Read's metadata document and background data. Main thread only, inside an apartment.
class SheetBuffers final {
  public:
    // The blocks a job takes unless told otherwise. A duplex colour sheet at 300 dpi, both sides, is about
    // 52 MB raw; a block takes whole line pairs of both sides and stays below its size by less than one
    // pair, so eight take such a sheet in seven Reads. Duplex JPEG takes a block for every read. Each Read
    // more costs a call to the service, but after the first one the first sheet finds the buffer's pages
    // present in the service and here, where a buffer of a whole sheet has each of its 13,000 pages touched
    // for the first time in both processes while that sheet is read.
    static constexpr plat::LONG kDefaultBlockSize = 1 << 20;
    static constexpr plat::LONG kDefaultBlockCount = 8;

    SheetBuffers() = default;
    SheetBuffers(const SheetBuffers&) = delete;
    SheetBuffers& operator=(const SheetBuffers&) = delete;

    // Creates `blockCount` blocks of `blockSize` bytes in a raster buffer of their own; on failure the
    // HRESULT.
    plat::HRESULT create(plat::LONG blockSize, plat::LONG blockCount);

    // The payload Produce fills, the raster buffer's name (its own, as GetName answers it) and its size.
    IRasterBlocks& payload() const { return *blocks_.get(); }
    const std::u16string& rasterName() const { return rasterName_; }
    plat::LONGLONG rasterSize() const { return rasterSize_; }

    // Before a Produce: every block empty, no session level, no document and no background data, so that
    // all the next Produce leaves is its own.
    plat::HRESULT clear();
    // After a Produce: the session level the blocks reached, the metadata document it handed over (empty
    // when none) and the background data of each side (empty when none).
    plat::HRESULT sessionLevel(plat::LONG& level) const;
    std::u16string metadata() const;
    plat::HRESULT background(std::span<const plat::BYTE>& front, std::span<const plat::BYTE>& back) const;
    // Hands every filled block, in order, to `files` as a piece of the side its descriptor names (the
    // document beside a side is the sheet's, given when its sides end); `pieces` counts them. False with
    // the reason on `err`.
    bool writeBlocks(SideFiles& files, std::size_t& pieces, std::ostream& err);

  private:
    plat::ComPtr<IRasterBlocks> blocks_;
    plat::ComPtr<IRasterBlockDescriptor> descriptor_;  // of the current block
    plat::ComPtr<IRasterBlocksSetup> setup_;
    plat::ComPtr<IDescriptorMetaData> metadata_;
    std::u16string rasterName_;
    plat::LONGLONG rasterSize_ = 0;
};
