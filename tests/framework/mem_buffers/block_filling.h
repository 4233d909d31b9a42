#pragma once
#include <string>
#include "framework/include/raster_blocks.h"
#include "platform/com/com_ptr.h"

// What the shared-block tests write into three blocks of 4096 bytes and check afterwards, from either
// process. Each answers "" or what went wrong (the children have no test framework to report to).
namespace kdx::testing {

inline constexpr plat::LONG kBlockSize = 4096;
inline constexpr plat::LONG kBlockCount = 3;
inline constexpr plat::LONG kFilledSessionLevel = 3;

// The descriptor value `fill` gives field `field` of block `block`.
plat::LONG filledValue(int block, std::size_t field);

// Walks First/Next/Next/S_FALSE; writes 100 bytes, then appends 50 after SetDataLength; sets every
// descriptor value and, at the end, the session level.
std::string fillBlocks(IRasterBlocks& blocks);
// Checks from the first block on what fillBlocks wrote.
std::string checkFilledBlocks(IRasterBlocks& blocks);

// Creates a `VBuffer` by class id and opens `name`; null when either fails.
plat::ComPtr<IVBuffer> openBuffer(const std::string& name);
// Creates a `RasterBlocks` by class id and attaches `buffer`; null when either fails.
plat::ComPtr<IRasterBlocks> attachBlocks(IVBuffer* buffer);
// The buffer's name as UTF-8, through the name interface.
std::string bufferName(plat::IUnknown& buffer);

}  // namespace kdx::testing
