#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <utility>
#include "framework/include/raster_block_descriptor.h"
#include "framework/include/raster_blocks.h"

namespace kdx::testing {

// What a test client keeps of one call's raster blocks: each filled block appended, by the side S its
// descriptor names, to `<stem>-side-S.bin` in the folder, and each side's width and length.
class BlockSideFiles {
  public:
    BlockSideFiles(std::filesystem::path folder, std::string stem);

    // The blocks from the first up to the first empty one, which ends the walk. `each` sees every block
    // the walk reaches, the empty one included (with no bytes), before its bytes are kept. False when a
    // filled block cannot be mapped.
    using Visit = std::function<void(IRasterBlockDescriptor&, std::span<const std::byte>)>;
    bool keep(IRasterBlocks& blocks, const Visit& each = {});

    // " S:WxL" for each side the blocks named, in the order of the sides.
    std::string sidesText() const;

  private:
    std::filesystem::path folder_;
    std::string stem_;
    std::map<plat::LONG, std::pair<plat::LONG, plat::LONG>> sides_;
};

}  // namespace kdx::testing
