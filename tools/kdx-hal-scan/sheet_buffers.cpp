/*
 * Wraps the framework's raster blocks object for one job. create makes the blocks and learns the
 * name and size of the raster buffer they share. Each Produce is bracketed: clear comes before it,
 * and sessionLevel, metadata, background and writeBlocks come after it. The descriptor, setup and
 * metadata pointers are obtained from the same blocks object by create, so the descriptor is read
 * after FirstBlock or NextBlock has chosen a block.
 */
#include "tools/kdx-hal-scan/sheet_buffers.h"

#include "platform/com/bstr.h"
#include "platform/com/class_objects.h"
#include "platform/memory/file_mapping.h"
#include "tools/kdx-hal-scan/scan_console.h"
#include "tools/kdx-scan/side_files.h"

namespace {

using plat::HRESULT;
using plat::LONG;

// How the blocks' descriptors name the sides.
std::u16string sideName(LONG side) {
    // The descriptor's Side value 1 gives Back and 2 gives Both; any other value, 0 included,
    // gives Front.
    return side == 1 ? u"Back" : side == 2 ? u"Both" : u"Front";
}

// Reads every field through the getter table into values, in table order, and stops at the first
// failure with format untouched. Then it maps them: for example, Compression 3 gives compressed
// true, PixelGender 0 gives blackIsZero true, and Pixels other than 1 gives bgr false.
HRESULT formatOf(IRasterBlockDescriptor& descriptor, SideFormat& format) {
    DescriptorValues values{};
    for (std::size_t i = 0; i < kDescriptorFieldCount; ++i)
        if (const HRESULT hr = (descriptor.*kDescriptorGetters[i])(&values[i]); plat::FAILED(hr)) return hr;
    const auto value = [&](DescriptorField field) { return values[static_cast<std::size_t>(field)]; };
    format = SideFormat{.page = value(DescriptorField::Page),
                        .side = sideName(value(DescriptorField::Side)),
                        .compressed = value(DescriptorField::Compression) != 0,
                        .bitsPerPixel = value(DescriptorField::BitsPerPixel),
                        .bytesPerLine = value(DescriptorField::BytesPerLine),
                        .width = value(DescriptorField::Width),
                        .length = value(DescriptorField::Length),
                        .bgr = value(DescriptorField::Pixels) == 1,
                        .blackIsZero = value(DescriptorField::PixelGender) == 0,
                        .linesPerSide = value(DescriptorField::LinesPerSide),
                        .backFirst = value(DescriptorField::SideOrder) != 0};
    return plat::S_OK;
}

}  // namespace

// Each step runs only if every step before it succeeded, so the first failure is the one returned;
// rasterName_ is set only when all of them succeeded.
HRESULT SheetBuffers::create(LONG blockSize, LONG blockCount) {
    // Blocks allocated without a buffer make a buffer of the size they need, which they divide.
    HRESULT hr = plat::CoCreateInstance(CLSID_RasterBlocks, nullptr, plat::CLSCTX_ALL, IID_IRasterBlocks,
                                        blocks_.outVoid());
    if (plat::SUCCEEDED(hr)) hr = blocks_.as(descriptor_);
    if (plat::SUCCEEDED(hr)) hr = blocks_.as(setup_);
    if (plat::SUCCEEDED(hr)) hr = blocks_.as(metadata_);
    if (plat::SUCCEEDED(hr)) hr = blocks_->AllocateBlocks(blockSize, blockCount);
    plat::ComPtr<plat::IUnknown> attached;
    plat::ComPtr<IVBuffer> raster;
    plat::Bstr name;
    // The buffer comes back as IUnknown and is cast to IVBuffer for the name and size that
    // makeBuffers names to the service.
    if (plat::SUCCEEDED(hr)) hr = blocks_->GetVBuffer(attached.out());
    if (plat::SUCCEEDED(hr)) hr = attached.as(raster);
    if (plat::SUCCEEDED(hr)) hr = raster->GetName(name.out());
    if (plat::SUCCEEDED(hr)) hr = raster->GetSize(&rasterSize_);
    if (plat::SUCCEEDED(hr)) rasterName_ = name.view();
    return hr;
}

HRESULT SheetBuffers::clear() {
    HRESULT hr = blocks_->FirstBlock();
    // The walk goes on while the move answers S_OK; another success code ends it normally. Zero
    // lengths let writeBlocks' first-empty-block test stop at blocks this Produce left unfilled.
    for (; hr == plat::S_OK; hr = blocks_->NextBlock())
        if (const HRESULT set = blocks_->SetDataLength(0); plat::FAILED(set)) return set;
    if (plat::FAILED(hr)) return hr;
    // A level left from the previous Produce would otherwise look like this one's to readJob's
    // loop.
    if (hr = blocks_->SetSessionLevel(0); plat::FAILED(hr)) return hr;
    // The module hands over background data only for a read that brought some.
    if (hr = blocks_->SetFrontStreamData(nullptr, 0); plat::FAILED(hr)) return hr;
    if (hr = blocks_->SetBackStreamData(nullptr, 0); plat::FAILED(hr)) return hr;
    return descriptor_->SetMetaDataXML(nullptr);
}

HRESULT SheetBuffers::sessionLevel(LONG& level) const {
    return setup_->GetSessionLevel(&level);
}

std::u16string SheetBuffers::metadata() const {
    plat::Bstr text;
    // Any answer but S_OK, S_FALSE included, gives an empty string, in which readFailed finds no
    // ErrorCode.
    return metadata_->GetMetaDataXML(text.out()) == plat::S_OK ? std::u16string(text.view()) : u"";
}

HRESULT SheetBuffers::background(std::span<const plat::BYTE>& front,
                                 std::span<const plat::BYTE>& back) const {
    // Member-function pointers let one loop read both sides. A count of zero or less gives an
    // empty span, which keepBackground skips, so data it copied earlier stays.
    for (auto [get, side] : {std::pair{&IRasterBlocksSetup::GetFrontStreamData, &front},
                             std::pair{&IRasterBlocksSetup::GetBackStreamData, &back}}) {
        const plat::BYTE* bytes = nullptr;
        LONG count = 0;
        if (const HRESULT hr = (setup_.get()->*get)(&bytes, &count); plat::FAILED(hr)) return hr;
        *side = count > 0 ? std::span(bytes, static_cast<std::size_t>(count)) : std::span<const plat::BYTE>();
    }
    return plat::S_OK;
}

bool SheetBuffers::writeBlocks(SideFiles& files, std::size_t& pieces, std::ostream& err) {
    // Reset first, so a failure part way reports only the pieces of this call.
    pieces = 0;
    const auto failed = [&](const char* what, HRESULT hr) {
        err << "kdx-hal-scan: " << what << " failed: " << hresultText(hr) << "\n";
        return false;
    };
    HRESULT hr = blocks_->FirstBlock();
    for (; hr == plat::S_OK; hr = blocks_->NextBlock()) {
        plat::LONGLONG length = 0;
        if (hr = blocks_->GetDataLength(&length); plat::FAILED(hr))
            return failed("reading a block's length", hr);
        // The service fills the blocks in order; the first empty one ends what it read.
        if (length == 0) break;
        SideFormat format;
        if (hr = formatOf(*descriptor_.get(), format); plat::FAILED(hr))
            return failed("reading a block's descriptor", hr);
        void* view = nullptr;
        // Maps the filled bytes of the current block from its offset 0.
        if (hr = blocks_->MapRange(0, length, &view); plat::FAILED(hr)) return failed("mapping a block", hr);
        // A block's first view has none of its pages in this process: made present in one call, they cost
        // less than a fault a page while the file is written. Later views get the region back with them.
        plat::prefaultView(view);
        const bool written = files.add(
            {static_cast<const plat::BYTE*>(view), static_cast<std::size_t>(length)}, format, {}, false, err);
        // Unmapped before the result of add is checked, so a failed write does not leave the view
        // mapped.
        blocks_->UnmapRange(view);
        if (!written) return false;
        ++pieces;
    }
    // After the break, hr holds the successful GetDataLength result. A walk past the last block
    // ends on a non-S_OK success. Either case returns true; only a failing move reaches failed,
    // whose false becomes the result.
    return plat::SUCCEEDED(hr) || failed("moving to the next block", hr);
}
