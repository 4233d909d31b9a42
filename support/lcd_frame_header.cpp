/*
 * Writes the 62-byte BMP header and two-entry palette of a one-bit frame. The whole span is zeroed
 * first, then little-endian fields are stored at fixed offsets through put16 and put32. Fields
 * never written stay zero: the reserved words, compression (uncompressed) and the second palette
 * entry.
 */
#include "support/lcd_frame_header.h"

#include <algorithm>

namespace {

// The size of the info header that starts at byte 14.
constexpr plat::DWORD kInfoHeaderSize = 40;
constexpr plat::DWORD kPixelsPerMetre = 11813;  // 300 dpi

// Little-endian: low byte first.
void put16(std::span<plat::BYTE> out, std::size_t at, plat::DWORD value) {
    out[at] = static_cast<plat::BYTE>(value);
    out[at + 1] = static_cast<plat::BYTE>(value >> 8);
}

void put32(std::span<plat::BYTE> out, std::size_t at, plat::DWORD value) {
    put16(out, at, value & 0xFFFF);
    put16(out, at + 2, value >> 16);
}

}  // namespace

void WriteLcdFrameHeader(std::span<plat::BYTE, kLcdFrameHeaderSize> out, plat::LONG width,
                         plat::LONG height) {
    // Eight pixels per byte, rows unpadded: 128 x 64 gives 8192 / 8 = 1024 bytes, so the file size
    // field reads 62 + 1024 = 1086.
    const auto imageSize = static_cast<plat::DWORD>(width) * static_cast<plat::DWORD>(height) / 8;
    // The zero fill supplies the reserved bytes, compression 0 and palette entry 1 (black).
    std::fill(out.begin(), out.end(), plat::BYTE{0});
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, static_cast<plat::DWORD>(kLcdFrameHeaderSize) + imageSize);
    put32(out, 10, kLcdFrameHeaderSize);
    put32(out, 14, kInfoHeaderSize);
    put32(out, 18, static_cast<plat::DWORD>(width));
    put32(out, 22, static_cast<plat::DWORD>(height));  // positive: bottom-up rows
    put16(out, 26, 1);                                 // planes
    put16(out, 28, 1);                                 // bits per pixel
    put32(out, 34, imageSize);
    put32(out, 38, kPixelsPerMetre);
    put32(out, 42, kPixelsPerMetre);
    put32(out, 46, 2);           // colours used
    put32(out, 50, 2);           // important colours
    // Stored as bytes FF FF FF FF, meaning blue, green and red all at full with the reserved byte
    // set.
    put32(out, 54, 0xFFFFFFFF);  // entry 0: white; entry 1 (bytes 58-61) stays black
}
