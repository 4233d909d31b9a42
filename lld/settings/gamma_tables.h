#pragma once
#include <span>
#include <string_view>
#include "support/suite_types.h"

// The texts of gamma tables and colour matrices in the settings documents, and the tone curve that
// brightness, contrast and gamma correction make of a table.

inline constexpr std::size_t kGammaTableSize = 512;                   // one channel, 8- or 16-bit entries
inline constexpr std::size_t kGammaBufferSize = 3 * kGammaTableSize;  // red, green, blue
inline constexpr std::size_t kMatrixSize = 18;                        // nine 16-bit values, row by row

enum class TableTextResult { Ok, WrongLength, BadValue };

// 256 tokens "0xHH" separated by single spaces once CR, LF and TAB became spaces and runs of spaces
// collapsed. 16-bit entries are 0 and the value; 8-bit ones fill the first 256 bytes and the rest is 0.
// The output is written only on success.
TableTextResult ParseGammaText(std::u16string_view text, bool sixteenBit,
                               std::span<BYTE, kGammaTableSize> out);

// Nine tokens "0xHHH" six characters apart once CR and LF became spaces (TAB does not) and runs of spaces
// collapsed; little-endian 16-bit values. The output is written only on success.
TableTextResult ParseMatrixText(std::u16string_view text, std::span<BYTE, kMatrixSize> out);

// One table entry v through brightness b, contrast c (128 neutral) and gamma g (1.0 neutral); 0..255.
BYTE ToneCurve(BYTE v, int b, int c, double g);
