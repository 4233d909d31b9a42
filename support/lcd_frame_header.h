#pragma once
#include <cstddef>
#include <span>
#include "platform/base/types.h"

// A page frame of the scanner's 128 x 64 LCD is a one-bit BMP image of 1086 bytes: 62 bytes of header and
// palette, then the rows, bottom row first, 16 bytes each, the leftmost pixel in the most significant bit.
// The palette says entry 0 white and entry 1 black, and the device takes a 1 bit as white: both are kept
// exactly, because the scanner reads them. The driver that uploads frames and the service that draws them
// write the header here, so the two always agree.

inline constexpr int kLcdFrameWidth = 128;
inline constexpr int kLcdFrameHeight = 64;
inline constexpr std::size_t kLcdFrameHeaderSize = 62;
inline constexpr std::size_t kLcdFramePixelSize = kLcdFrameWidth * kLcdFrameHeight / 8;
inline constexpr std::size_t kLcdFrameSize = kLcdFrameHeaderSize + kLcdFramePixelSize;

// Writes the header and palette of a frame of width x height pixels (little-endian: "BM", file size, pixels
// at 62, a 40-byte info header, one plane, one bit, no compression, the pixel bytes, 11813 pixels per metre
// both ways, two colours: entry 0 white, entry 1 black).
void WriteLcdFrameHeader(std::span<plat::BYTE, kLcdFrameHeaderSize> out, plat::LONG width, plat::LONG height);
