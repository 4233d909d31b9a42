#pragma once
#include <cstddef>
#include <cstdint>

// Tone tables for the XIR gamma mode.

inline constexpr std::size_t kToneTableEntries = 256;
// From this many entries on a table has 16-bit entries.
inline constexpr std::size_t kToneTableWideEntries = 65536;

// The tangent-line table for an intensity and a contrast (each limited to 10..90): 50 and 50 give the
// identity. Writes 256 8-bit entries, or 65536 16-bit ones when `size` is at least 65536; false (nothing
// written) below 256 entries.
bool ComputeToneTable(std::int32_t intensity, std::int32_t contrast, void* table, std::size_t size);

// The fixed table of the scan-and-send module's wrapper.
extern const std::uint8_t kQZ4FixedToneTable[kToneTableEntries];

// Bends a 256-entry table by intensity and contrast when HKLM
// SOFTWARE\Brantomel\Zentrova 4.0\Global\TuneGammaForXIR has "Enabled" as a REG_DWORD 1; otherwise leaves it.
void TuneGammaCurve(std::uint8_t* table, std::int32_t intensity, std::int32_t contrast);
