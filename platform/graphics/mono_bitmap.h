#pragma once
#include <cstdint>
#include <vector>
#include "platform/base/export.h"

namespace plat {

// A one-bit picture: row 0 at the top, each pixel white or ink. Reads outside the picture see white and
// writes outside it are dropped, so callers clip by simply drawing.
class PLAT_API MonoBitmap final {
  public:
    // A white picture; a size below 1 makes an empty one.
    MonoBitmap(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }

    bool ink(int x, int y) const;
    void setInk(int x, int y, bool ink);
    // Fills the rectangle, clipped to the picture.
    void fill(int x, int y, int width, int height, bool ink);

  private:
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    int width_;
    int height_;
    std::vector<std::uint8_t> ink_;  // one byte per pixel, row after row
};

}  // namespace plat
