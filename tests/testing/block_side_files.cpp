/*
 * Walks the raster blocks of one call. It hands each block's mapped bytes to an optional visitor
 * and appends them to a file for the block's side. It also records each side's width and length in
 * sides_, which sidesText prints.
 */
#include "tests/testing/block_side_files.h"

#include "platform/base/hresult.h"
#include "platform/com/com_ptr.h"
#include "tests/testing/read_file.h"

namespace kdx::testing {

BlockSideFiles::BlockSideFiles(std::filesystem::path folder, std::string stem)
    : folder_(std::move(folder)), stem_(std::move(stem)) {}

bool BlockSideFiles::keep(IRasterBlocks& blocks, const Visit& each) {
    plat::ComPtr<IRasterBlockDescriptor> descriptor;
    // The descriptor is queried once from the blocks object and read again for each block it
    // reaches.
    if (plat::FAILED(blocks.QueryInterface(IID_IRasterBlockDescriptor, descriptor.outVoid())) || !descriptor)
        return false;
    // When there is no first block, nothing is kept and the walk counts as done.
    if (blocks.FirstBlock() != plat::S_OK) return true;
    do {
        plat::LONGLONG length = 0;
        blocks.GetDataLength(&length);
        if (length == 0) {
            if (each) each(*descriptor.get(), {});
            return true;
        }
        void* view = nullptr;
        // Blocks already appended stay in their files when a later block cannot be mapped.
        if (blocks.MapRange(0, length, &view) != plat::S_OK || !view) return false;
        const std::span<const std::byte> bytes(static_cast<const std::byte*>(view),
                                               static_cast<std::size_t>(length));
        if (each) each(*descriptor.get(), bytes);
        plat::LONG side = -1, width = 0, lines = 0;
        descriptor->get_Side(&side);
        descriptor->get_Width(&width);
        descriptor->get_Length(&lines);
        // A later block of the same side overwrites that side's recorded size.
        sides_[side] = {width, lines};
        appendToFile(folder_ / (stem_ + "-side-" + std::to_string(side) + ".bin"), bytes.data(),
                     bytes.size());
        // Unmapped only after appending, since bytes points into the mapping.
        blocks.UnmapRange(view);
    } while (blocks.NextBlock() == plat::S_OK);
    return true;
}

std::string BlockSideFiles::sidesText() const {
    std::string text;
    // The map is ordered by side; for example sides 0 and 1 give " 0:100x200 1:100x150".
    for (const auto& [side, size] : sides_)
        text +=
            " " + std::to_string(side) + ":" + std::to_string(size.first) + "x" + std::to_string(size.second);
    return text;
}

}  // namespace kdx::testing
