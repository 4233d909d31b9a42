/*
 * Writes a fixed pattern into each raster block and checks it back, for tests that may run in a
 * child process. Each step returns "" on success or a short text naming the step that failed.
 * fillBlocks walks FirstBlock, then NextBlock, over kBlockCount blocks, writes 150 bytes into each
 * in two mapped pieces, sets every descriptor field and finally the session level.
 * checkFilledBlocks repeats the same walk and compares every byte and value. openBuffer and
 * attachBlocks create the buffer and the blocks object by class id.
 */
#include "tests/framework/mem_buffers/block_filling.h"

#include <cstring>
#include "platform/base/utf.h"
#include "platform/com/bstr.h"
#include "tests/framework/mem_buffers/mem_buffers_fixture.h"

namespace kdx::testing {

namespace {

// The step name followed by hresultText of the failing result.
std::string failed(const std::string& step, plat::HRESULT hr) {
    return step + ": " + hresultText(hr);
}

std::string pattern(char first, std::size_t length) {
    return std::string(length, first);
}

}  // namespace

// Distinct per block and field while the field index stays below 1000; e.g. block 0, field 0 gives
// -1000, and block 2, field 5 gives -3000 - 5 = -3005.
plat::LONG filledValue(int block, std::size_t field) {
    return static_cast<plat::LONG>(-1000 * (block + 1) - static_cast<plat::LONG>(field));
}

std::string fillBlocks(IRasterBlocks& blocks) {
    plat::ComPtr<IRasterBlockDescriptor> descriptor;
    // The test is any nonzero HRESULT, so S_FALSE counts as a failure here too.
    if (const plat::HRESULT hr = blocks.QueryInterface(IID_IRasterBlockDescriptor, descriptor.outVoid()); hr)
        return failed("descriptor interface", hr);
    // step holds the result of FirstBlock or the last NextBlock and is checked at the top of each
    // pass, so a failed move is reported as "block N".
    plat::HRESULT step = blocks.FirstBlock();
    for (int block = 0; block < kBlockCount; ++block) {
        if (step != plat::S_OK) return failed("block " + std::to_string(block), step);
        plat::LONGLONG size = 0;
        // Every block must report exactly kBlockSize, 4096 bytes.
        if (blocks.GetBlockSize(&size) != plat::S_OK || size != kBlockSize) return "block size";
        // The service's way: write, set the filled length, map from there and append.
        const std::string parts[] = {pattern(static_cast<char>('A' + block), 100),
                                     pattern(static_cast<char>('a' + block), 50)};
        // length is both the offset of the next mapping and the filled length set after each
        // piece: the first piece maps [0, 100), the second [100, 150).
        plat::LONGLONG length = 0;
        // The filled length is reset to 0 before anything is mapped into the block.
        if (blocks.SetDataLength(0) != plat::S_OK) return "SetDataLength(0)";
        for (const std::string& part : parts) {
            void* view = nullptr;
            if (const plat::HRESULT hr =
                    blocks.MapRange(length, static_cast<plat::LONGLONG>(part.size()), &view);
                hr)
                return failed("MapRange", hr);
            std::memcpy(view, part.data(), part.size());
            if (const plat::HRESULT hr = blocks.UnmapRange(view); hr) return failed("UnmapRange", hr);
            length += static_cast<plat::LONGLONG>(part.size());
            if (const plat::HRESULT hr = blocks.SetDataLength(length); hr) return failed("SetDataLength", hr);
        }
        // The descriptor was queried from the blocks object itself, so each putter from the table
        // writes the entry of the current block, as the descriptor tests show.
        for (std::size_t field = 0; field < kDescriptorFieldCount; ++field)
            if (const plat::HRESULT hr =
                    ((*descriptor.get()).*kDescriptorPutters[field])(filledValue(block, field));
                hr)
                return failed("put field " + std::to_string(field), hr);
        step = blocks.NextBlock();
    }
    // After the last block NextBlock must answer S_FALSE; an S_OK here means there are more blocks
    // than kBlockCount.
    if (step != plat::S_FALSE) return failed("NextBlock after the last", step);
    // The session level is set only after every block is written, so a reader that sees
    // kFilledSessionLevel finds all blocks complete.
    if (const plat::HRESULT hr = blocks.SetSessionLevel(kFilledSessionLevel); hr)
        return failed("SetSessionLevel", hr);
    return "";
}

std::string checkFilledBlocks(IRasterBlocks& blocks) {
    plat::ComPtr<IRasterBlockDescriptor> descriptor;
    plat::ComPtr<IRasterBlocksSetup> setup;
    // Short-circuit: the setup interface is queried only if the descriptor query succeeded, and
    // either failure gives "interfaces".
    if (blocks.QueryInterface(IID_IRasterBlockDescriptor, descriptor.outVoid()) ||
        blocks.QueryInterface(IID_IRasterBlocksSetup, setup.outVoid()))
        return "interfaces";
    plat::LONG level = 0;
    if (setup->GetSessionLevel(&level) != plat::S_OK || level != kFilledSessionLevel)
        return "session level " + std::to_string(level);
    plat::HRESULT step = blocks.FirstBlock();
    for (int block = 0; block < kBlockCount; ++block) {
        if (step != plat::S_OK) return failed("block " + std::to_string(block), step);
        plat::LONGLONG length = 0;
        // 150 is the 100 bytes of the first piece plus the 50 appended.
        if (blocks.GetDataLength(&length) != plat::S_OK || length != 150)
            return "data length " + std::to_string(length);
        void* view = nullptr;
        if (const plat::HRESULT hr = blocks.MapRange(0, length, &view); hr) return failed("MapRange", hr);
        // The bytes are copied out before UnmapRange, whose result is not checked.
        const std::string data(static_cast<const char*>(view), 150);
        blocks.UnmapRange(view);
        if (data !=
            pattern(static_cast<char>('A' + block), 100) + pattern(static_cast<char>('a' + block), 50))
            return "data of block " + std::to_string(block);
        for (std::size_t field = 0; field < kDescriptorFieldCount; ++field) {
            plat::LONG value = 0;
            if (((*descriptor.get()).*kDescriptorGetters[field])(&value) != plat::S_OK ||
                value != filledValue(block, field))
                return "field " + std::to_string(field) + " of block " + std::to_string(block);
        }
        step = blocks.NextBlock();
    }
    // The same end rule as in fillBlocks: after kBlockCount blocks, NextBlock must answer S_FALSE.
    return step == plat::S_FALSE ? "" : failed("NextBlock after the last", step);
}

plat::ComPtr<IVBuffer> openBuffer(const std::string& name) {
    plat::ComPtr<IVBuffer> buffer = createByClassId<IVBuffer>(CLSID_VBuffer);
    const plat::Bstr text(plat::toUtf16(name));
    // The name is passed to Open as a BSTR built from its UTF-16 form; creation or Open failing
    // gives null.
    if (!buffer || buffer->Open(text.get()) != plat::S_OK) return nullptr;
    return buffer;
}

plat::ComPtr<IRasterBlocks> attachBlocks(IVBuffer* buffer) {
    plat::ComPtr<IRasterBlocks> blocks = createByClassId<IRasterBlocks>(CLSID_RasterBlocks);
    if (!blocks || blocks->SetVBuffer(buffer) != plat::S_OK) return nullptr;
    return blocks;
}

std::string bufferName(plat::IUnknown& buffer) {
    plat::ComPtr<IVBufferName> named;
    plat::Bstr name;
    // Either a missing name interface or a failing GetName gives "".
    if (buffer.QueryInterface(IID_IVBufferName, named.outVoid()) || named->GetName(name.out())) return "";
    return plat::toUtf8(name.view());
}

}  // namespace kdx::testing
