#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>
#include "platform/graphics/images.h"

// Reading the picture formats of resources: BMP files, icon files and the packed pictures inside them.
// Each reader answers nothing for data that is truncated, lies about a size or an offset, or uses a form
// not offered (compression, core headers, PNG images in icons); it never reads outside `data`.
namespace plat::detail {

inline constexpr int kLargestPictureSide = 16384;

// A whole BMP file: the file header, then a picture of 1, 4, 8, 24 or 32 bits, rows in either order.
std::optional<ImagePixels> readBmpFile(std::span<const std::uint8_t> data);

// One image of an icon file: a bottom-up picture whose header counts the colour rows and the mask's rows
// together, followed by the one-bit mask. A 32-bit image with any non-zero alpha keeps it; otherwise
// pixels are opaque and only the mask makes them transparent.
std::optional<ImagePixels> readIconImage(std::span<const std::uint8_t> data);

// One entry of an icon file's directory: the image's size and depth and its bytes.
struct IconEntry {
    int width = 0;
    int height = 0;
    int bitCount = 0;
    std::span<const std::uint8_t> image;
};

// The directory of an icon file; every entry lies inside `data`. Nothing for a bad or empty directory.
std::optional<std::vector<IconEntry>> readIconDirectory(std::span<const std::uint8_t> data);

// The entry that fits width x height best on a 32-bit display: the same size with the most bits (up to
// 32), else the smallest larger one, else the largest one.
const IconEntry& bestIconEntry(const std::vector<IconEntry>& entries, int width, int height);

// The picture scaled to width x height by taking the nearest pixel.
ImagePixels scalePicture(const ImagePixels& picture, int width, int height);

}  // namespace plat::detail
