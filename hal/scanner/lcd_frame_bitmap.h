#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include "platform/base/types.h"
#include "platform/graphics/mono_bitmap.h"

// `LcdFrameBitmap`: one page frame of the scanner's 128 x 64 LCD as the device reads it, a one-bit BMP
// image of 1086 bytes. The 62 bytes of header and palette are followed by the rows, bottom row first, 16
// bytes each, the leftmost pixel in the most significant bit. The palette says entry 0 white and entry 1
// black, and the device takes a 1 bit as white: both are kept exactly, because the scanner reads them.
inline constexpr int kLcdFrameWidth = 128;
inline constexpr int kLcdFrameHeight = 64;
inline constexpr std::size_t kLcdFrameHeaderSize = 62;
inline constexpr std::size_t kLcdFramePixelSize = kLcdFrameWidth * kLcdFrameHeight / 8;
inline constexpr std::size_t kLcdFrameSize = kLcdFrameHeaderSize + kLcdFramePixelSize;

// Writes the header and palette of a frame of width x height pixels.
void WriteLcdFrameHeader(std::span<plat::BYTE, kLcdFrameHeaderSize> out, plat::LONG width, plat::LONG height);

// The frame's picture, ink where a bit is 0; none when the bytes are not a frame of the scanner's form
// (1086 bytes starting with exactly the header above).
std::optional<plat::MonoBitmap> ReadLcdFrame(std::span<const plat::BYTE> frame);
