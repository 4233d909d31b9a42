#pragma once
#include <array>
#include <cstddef>
#include <span>
#include "support/lcd_frame_header.h"
#include "support/suite_types.h"

// One frame of the scanner's 128 x 64 LCD, in the form the LCD upload carries it: a 1086-byte one-bit BMP
// image. The header is little-endian ("BM", file size 1086, pixels at 62, a 40-byte info header of 128 x
// 64 pixels, one plane, one bit, no compression, 1024 pixel bytes, 11813 pixels per metre both ways, two
// colours: entry 0 white, entry 1 black). The 64 rows of 16 bytes follow bottom row first; the most
// significant bit of a byte is the leftmost pixel, and a bit is 1 where the frame is background (white)
// and 0 where ink was drawn. A page of k frames is k such images back to back.
class LcdFrameBitmap final {
  public:
    static constexpr int kWidth = kLcdFrameWidth;
    static constexpr int kHeight = kLcdFrameHeight;
    static constexpr std::size_t kSize = kLcdFrameSize;
    static constexpr std::size_t kPixelOffset = kLcdFrameHeaderSize;
    static constexpr std::size_t kRowBytes = kWidth / 8;

    // A blank frame: the header, every pixel background.
    LcdFrameBitmap();

    // The pixel at column x, row y counted from the top. Outside the frame a pixel reads as background
    // and setting it does nothing.
    void SetInk(int x, int y, bool ink);
    bool Ink(int x, int y) const;

    std::span<const BYTE, kSize> Bytes() const { return m_bytes; }

  private:
    std::array<BYTE, kSize> m_bytes{};
};
