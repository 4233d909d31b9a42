#pragma once
#include <filesystem>
#include <span>
#include "platform/base/export.h"
#include "platform/graphics/mono_bitmap.h"

namespace plat {

// Writes pictures as one PNG file for a person to look at: each pixel becomes a `scale` x `scale` square,
// ink black on white, the pictures one under the other, each framed by a grey line one square wide (so
// the edge of an LCD frame shows). An existing file is replaced; a symbolic link at `file` is refused
// rather than followed. Answers 0 or an errno value (EINVAL for no pictures, pictures of different
// widths or a scale outside 1 to 64). Any thread.
PLAT_API int writePng(const std::filesystem::path& file, std::span<const MonoBitmap> pictures, int scale);

}  // namespace plat
