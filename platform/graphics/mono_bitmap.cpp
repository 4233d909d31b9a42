/*
 * Stores a one-bit picture as one byte per pixel, row after row, and clips every read, write and
 * fill to the picture.
 */
#include "platform/graphics/mono_bitmap.h"

#include <algorithm>
#include <cstddef>

namespace plat {

// Both sides become 0 when either is below 1: a width of 5 with a height of 0 gives 0 x 0. ink_ is
// sized from width_ and height_, which works because they are declared before it.
MonoBitmap::MonoBitmap(int width, int height)
    : width_(std::max(width, 0)),
      height_(width > 0 ? std::max(height, 0) : 0),
      ink_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0) {
    if (height_ == 0) width_ = 0;
}

bool MonoBitmap::ink(int x, int y) const {
    return inside(x, y) && ink_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                                static_cast<std::size_t>(x)] != 0;
}

void MonoBitmap::setInk(int x, int y, bool ink) {
    if (inside(x, y))
        ink_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] =
            ink;
}

void MonoBitmap::fill(int x, int y, int width, int height, bool ink) {
    // Computed in 64 bits: a caller's x + width may overflow an int.
    const long long left = std::max<long long>(x, 0);
    const long long top = std::max<long long>(y, 0);
    // A negative width or height adds nothing. For example, x = -3 and width 5 on a 10-wide
    // picture fill columns 0 and 1.
    const long long right = std::min<long long>(static_cast<long long>(x) + std::max(width, 0), width_);
    const long long bottom = std::min<long long>(static_cast<long long>(y) + std::max(height, 0), height_);
    for (long long row = top; row < bottom; ++row)
        for (long long col = left; col < right; ++col)
            ink_[static_cast<std::size_t>(row * width_ + col)] = ink;
}

}  // namespace plat
