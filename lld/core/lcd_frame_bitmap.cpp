/*
 * Builds and edits one LCD frame in place. The constructor writes the BMP header and sets every
 * pixel to background. SetInk and Ink then map a top-down (x, y) to its byte and bit in the
 * bottom-up rows, and ignore any pixel outside 128 x 64.
 */
#include "lld/core/lcd_frame_bitmap.h"

#include <algorithm>

namespace {

constexpr BYTE kBackgroundBits = 0xFF;

bool Inside(int x, int y) {
    return x >= 0 && x < LcdFrameBitmap::kWidth && y >= 0 && y < LcdFrameBitmap::kHeight;
}

// The byte of pixel (x, y) and its bit: rows are stored bottom-up.
std::size_t PixelByte(int x, int y) {
    // Example: pixel (10, 0) sits in the last stored row, at byte kPixelOffset + 63 x 16 + 1, with
    // mask 0x80 >> 2 = 0x20.
    return LcdFrameBitmap::kPixelOffset +
           static_cast<std::size_t>(LcdFrameBitmap::kHeight - 1 - y) * LcdFrameBitmap::kRowBytes +
           static_cast<std::size_t>(x / 8);
}

BYTE PixelMask(int x) {
    return static_cast<BYTE>(0x80 >> (x % 8));
}

}  // namespace

LcdFrameBitmap::LcdFrameBitmap() {
    WriteLcdFrameHeader(std::span<BYTE>(m_bytes).first<kLcdFrameHeaderSize>(), kWidth, kHeight);
    std::fill(m_bytes.begin() + kPixelOffset, m_bytes.end(), kBackgroundBits);
}

void LcdFrameBitmap::SetInk(int x, int y, bool ink) {
    if (!Inside(x, y)) return;
    BYTE& byte = m_bytes[PixelByte(x, y)];
    // A 1 bit is background, so drawing ink clears the bit and erasing sets it.
    byte = ink ? static_cast<BYTE>(byte & ~PixelMask(x)) : static_cast<BYTE>(byte | PixelMask(x));
}

bool LcdFrameBitmap::Ink(int x, int y) const {
    return Inside(x, y) && (m_bytes[PixelByte(x, y)] & PixelMask(x)) == 0;
}
