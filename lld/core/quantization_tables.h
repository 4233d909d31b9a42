#pragma once
#include <array>
#include "support/suite_types.h"

// The JPEG quantisation tables sent to the scanner and written into the driver's JFIF header: the
// luminance and chrominance tables of the JPEG standard (row order, not zig-zag), scaled for a quality.
inline constexpr std::size_t kQuantizationTableLength = 64;
using QuantizationTables = std::array<BYTE, 2 * kQuantizationTableLength>;  // luminance, then chrominance

// Each entry becomes (scale x entry + 50) / 100, kept within 1 to 255.
QuantizationTables ScaledQuantizationTables(DWORD scale);

// The scale of a JPEG quality (window byte 65): 200 - 2q from 50 on, 5000 / q below; a quality of 0
// counts as 1.
DWORD QuantizationScale(BYTE quality);
