#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include "platform/base/types.h"
#include "platform/graphics/mono_bitmap.h"
#include "support/lcd_frame_header.h"

// `LcdFrameBitmap`: one page frame of the scanner's LCD as the device reads it (support/lcd_frame_header.h
// gives its form), read back as a picture.

// The frame's picture, ink where a bit is 0; none when the bytes are not a frame of the scanner's form
// (1086 bytes starting with exactly the header WriteLcdFrameHeader writes).
std::optional<plat::MonoBitmap> ReadLcdFrame(std::span<const plat::BYTE> frame);
