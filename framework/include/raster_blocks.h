#pragma once
#include "framework/include/raster_block_descriptor.h"
#include "framework/include/vbuffer.h"
#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/unknown.h"

// A chain of raster blocks inside a VBuffer. The blocks' table lives at the start of the buffer, so every
// RasterBlocks attached to one buffer, in any process, sees the same blocks, filled lengths, descriptor
// values and session level; stream data and the metadata text stay in the object that received them.
// The object also answers IRasterBlockDescriptor for its current block, IRasterBlocksUnit and
// IRasterBlocksSetup.
//
// Answers common to every method: E_POINTER for a null pointer; E_UNEXPECTED when the call needs a current
// block and the object has none (no buffer, or a buffer never divided); E_FAIL when the buffer's table
// does not validate (a damaged or hostile buffer is never read outside its bounds); E_INVALIDARG for a
// range or length outside the current block. Any thread.
struct IRasterBlocks : plat::IUnknown {
    // Divides the attached buffer into `count` blocks of `blockSize` bytes, or, without a buffer, creates
    // one of the size they need named "RasterBlocks". E_INVALIDARG for a size or count below 1, for a
    // buffer above 1 GiB, or when the blocks do not fit the attached buffer. The first block is current.
    virtual plat::HRESULT AllocateBlocks(plat::LONG blockSize, plat::LONG count) = 0;
    // S_OK with the first block current; S_FALSE when there is none.
    virtual plat::HRESULT FirstBlock() = 0;
    // S_OK with the next block current; S_FALSE after the last (the last stays current).
    virtual plat::HRESULT NextBlock() = 0;
    // A writable view of `length` bytes from `offset` inside the current block, valid until UnmapRange.
    virtual plat::HRESULT MapRange(plat::LONGLONG offset, plat::LONGLONG length, void** view) = 0;
    // Unmaps a view MapRange gave; E_INVALIDARG for any other address.
    virtual plat::HRESULT UnmapRange(void* view) = 0;
    // The attached buffer (null with S_OK when there is none).
    virtual plat::HRESULT GetVBuffer(plat::IUnknown** buffer) = 0;
    // Attaches a buffer and reads its table as it stands, never writing it: lengths, descriptor values and
    // the session level stay, and the first block is current. A buffer whose header is all zero attaches
    // with no blocks. A table that does not validate answers E_FAIL and stays attached (every call that
    // reads it answers E_FAIL). Null detaches.
    virtual plat::HRESULT SetVBuffer(IVBuffer* buffer) = 0;
    // The current block's capacity in bytes.
    virtual plat::HRESULT GetBlockSize(plat::LONGLONG* size) = 0;
    virtual plat::HRESULT GetDataLength(plat::LONGLONG* length) = 0;
    // 0 <= length <= the block's capacity.
    virtual plat::HRESULT SetDataLength(plat::LONGLONG length) = 0;
    // The session boundary reached, kept in the table (in the object while it has none).
    virtual plat::HRESULT SetSessionLevel(plat::LONG level) = 0;
    // Copies of the background data of the sheet's sides; `count` >= 0.
    virtual plat::HRESULT SetFrontStreamData(const plat::BYTE* bytes, plat::LONG count) = 0;
    virtual plat::HRESULT SetBackStreamData(const plat::BYTE* bytes, plat::LONG count) = 0;

  protected:
    ~IRasterBlocks() = default;
};

// The transfer unit of the blocks' reader, and the bytes its client wants beyond each unit.
struct IRasterBlocksUnit : plat::IUnknown {
    // Kept in the table (in the object while it has none); E_INVALIDARG below 0.
    virtual plat::HRESULT SetUnitSize(plat::LONG unitSize) = 0;
    // The value set through IRasterBlocksSetup before the blocks were allocated; 0 by default.
    virtual plat::HRESULT GetUnitExtraBytes(plat::LONG* extraBytes) = 0;

  protected:
    ~IRasterBlocksUnit() = default;
};

// What the client of the blocks sets and reads besides the framework's calls.
struct IRasterBlocksSetup : plat::IUnknown {
    // The unit extra bytes AllocateBlocks writes into the table (written at once when there is one);
    // E_INVALIDARG below 0.
    virtual plat::HRESULT SetUnitExtraBytes(plat::LONG extraBytes) = 0;
    // The session level last set, by any process.
    virtual plat::HRESULT GetSessionLevel(plat::LONG* level) = 0;
    // The stream data this object received; `bytes` stays valid until the next set or the final release.
    virtual plat::HRESULT GetFrontStreamData(const plat::BYTE** bytes, plat::LONG* count) = 0;
    virtual plat::HRESULT GetBackStreamData(const plat::BYTE** bytes, plat::LONG* count) = 0;

  protected:
    ~IRasterBlocksSetup() = default;
};

inline constexpr plat::CLSID CLSID_RasterBlocks{
    0x8B4AE5ED, 0x4BC2, 0x4F21, {0x8B, 0xCC, 0x75, 0xB6, 0x6F, 0x8F, 0x95, 0x4F}};
inline constexpr plat::IID IID_IRasterBlocks{
    0x2F15DFE8, 0x4E39, 0x42D9, {0x9E, 0xEA, 0x9B, 0x3E, 0x28, 0x11, 0xEF, 0x50}};
inline constexpr plat::IID IID_IRasterBlocksUnit{
    0x0FB2B54B, 0x11D5, 0x43E1, {0xAC, 0xD5, 0x6A, 0xA9, 0x3A, 0xF4, 0x04, 0xCF}};
inline constexpr plat::IID IID_IRasterBlocksSetup{
    0xFF357A90, 0x28C5, 0x4475, {0xB8, 0xFD, 0xD9, 0xD0, 0x28, 0xFE, 0x14, 0x76}};

template <>
struct plat::InterfaceId<IRasterBlocks> {
    static constexpr const IID& value = IID_IRasterBlocks;
};
template <>
struct plat::InterfaceId<IRasterBlocksUnit> {
    static constexpr const IID& value = IID_IRasterBlocksUnit;
};
template <>
struct plat::InterfaceId<IRasterBlocksSetup> {
    static constexpr const IID& value = IID_IRasterBlocksSetup;
};
