/*
 * Builds the two scaled quantisation tables from the fixed standard base tables, and turns a JPEG
 * quality into the scale that ScaledQuantizationTables applies.
 */
#include "lld/core/quantization_tables.h"

#include <algorithm>

namespace {

constexpr std::array<BYTE, kQuantizationTableLength> kLuminance = {
    16, 11,  10,  16, 24, 40, 51, 61, 12,  12,  14,  19,  26, 58, 60, 55,  14,  13,  16,  24, 40, 57,
    69, 56,  14,  17, 22, 29, 51, 87, 80,  62,  18,  22,  37, 56, 68, 109, 103, 77,  24,  35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99};
constexpr std::array<BYTE, kQuantizationTableLength> kChrominance = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

BYTE Scaled(BYTE entry, DWORD scale) {
    // Rounds to the nearest value: entry 16 at scale 50 gives (800 + 50) / 100 = 8. The 64-bit
    // product keeps a large scale from wrapping before the clamp.
    const unsigned long long value = (static_cast<unsigned long long>(scale) * entry + 50) / 100;
    return static_cast<BYTE>(std::clamp<unsigned long long>(value, 1, 255));
}

}  // namespace

QuantizationTables ScaledQuantizationTables(DWORD scale) {
    QuantizationTables tables{};
    for (std::size_t i = 0; i < kQuantizationTableLength; ++i) {
        tables[i] = Scaled(kLuminance[i], scale);
        // Chrominance fills the second half of the array, starting at offset 64.
        tables[kQuantizationTableLength + i] = Scaled(kChrominance[i], scale);
    }
    return tables;
}

DWORD QuantizationScale(BYTE quality) {
    const DWORD q = quality == 0 ? 1 : quality;
    if (q >= 100) return 0;  // best quality: every entry becomes 1
    // Example: quality 75 gives scale 50 and quality 25 gives 200. Quality 1 gives 5000, which
    // clamps every entry to 255.
    return q >= 50 ? 200 - 2 * q : 5000 / q;
}
