#include "lld/core/lcd_frame_bitmap.h"

#include <algorithm>

namespace {

constexpr DWORD kInfoHeaderSize = 40;
constexpr DWORD kPixelBytes = LcdFrameBitmap::kRowBytes * LcdFrameBitmap::kHeight;
constexpr DWORD kPixelsPerMetre = 11813;  // 300 dpi
constexpr BYTE kBackgroundBits = 0xFF;

void Put16(std::span<BYTE> b, std::size_t at, DWORD value) {
    b[at] = static_cast<BYTE>(value);
    b[at + 1] = static_cast<BYTE>(value >> 8);
}

void Put32(std::span<BYTE> b, std::size_t at, DWORD value) {
    Put16(b, at, value & 0xFFFF);
    Put16(b, at + 2, value >> 16);
}

bool Inside(int x, int y) {
    return x >= 0 && x < LcdFrameBitmap::kWidth && y >= 0 && y < LcdFrameBitmap::kHeight;
}

// The byte of pixel (x, y) and its bit: rows are stored bottom-up.
std::size_t PixelByte(int x, int y) {
    return LcdFrameBitmap::kPixelOffset +
           static_cast<std::size_t>(LcdFrameBitmap::kHeight - 1 - y) * LcdFrameBitmap::kRowBytes +
           static_cast<std::size_t>(x / 8);
}

BYTE PixelMask(int x) {
    return static_cast<BYTE>(0x80 >> (x % 8));
}

}  // namespace

LcdFrameBitmap::LcdFrameBitmap() {
    const std::span<BYTE> b(m_bytes);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, kSize);
    Put32(b, 10, kPixelOffset);
    Put32(b, 14, kInfoHeaderSize);
    Put32(b, 18, kWidth);
    Put32(b, 22, kHeight);  // positive: bottom-up rows
    Put16(b, 26, 1);        // planes
    Put16(b, 28, 1);        // bits per pixel
    Put32(b, 34, kPixelBytes);
    Put32(b, 38, kPixelsPerMetre);
    Put32(b, 42, kPixelsPerMetre);
    Put32(b, 46, 2);           // colours used
    Put32(b, 50, 2);           // important colours
    Put32(b, 54, 0xFFFFFFFF);  // entry 0: white; entry 1 (bytes 58-61) stays black
    std::fill(m_bytes.begin() + kPixelOffset, m_bytes.end(), kBackgroundBits);
}

void LcdFrameBitmap::SetInk(int x, int y, bool ink) {
    if (!Inside(x, y)) return;
    BYTE& byte = m_bytes[PixelByte(x, y)];
    byte = ink ? static_cast<BYTE>(byte & ~PixelMask(x)) : static_cast<BYTE>(byte | PixelMask(x));
}

bool LcdFrameBitmap::Ink(int x, int y) const {
    return Inside(x, y) && (m_bytes[PixelByte(x, y)] & PixelMask(x)) == 0;
}
