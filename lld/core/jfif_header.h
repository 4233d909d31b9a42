#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include "lld/protocol/rudizor_window.h"
#include "support/suite_types.h"

// The complete JFIF header the driver writes in front of the entropy-coded data of a scanner that sends
// no header of its own: SOI, APP0, an APP1 EXIF block with Make and Model, the quantisation tables, an
// optional restart interval, SOF0, the standard Huffman tables and SOS. Everything is built from the
// caller's values into the caller's buffer; nothing is shared, so any thread may build headers.

// Window byte 33: how the luminance is sampled against the chrominance.
namespace jpeg_subsampling {
inline constexpr BYTE k420 = 1, k422 = 2, k444 = 3, kGray = 4;
}

inline constexpr std::size_t kQuantTableSize = 64;
using QuantTable = std::span<const BYTE, kQuantTableSize>;

// What the header says about one image. The tables are in row order, as sent to the scanner.
struct JfifHeaderValues {
    BYTE subsampling = jpeg_subsampling::kGray;
    DWORD bitsPerPixel = 8;  // 24 colour, anything else gray
    WORD samplesPerLine = 0;
    WORD lines = 0;
    WORD xDensity = 0;  // dots per inch
    WORD yDensity = 0;
    QuantTable luminance;
    QuantTable chrominance;
    bool restart = false;  // restart markers follow each strip end
    std::string_view make;
    std::string_view model;
};

// The exact number of bytes AVMakeJFIFHeader writes for these values. False (and *size untouched) when
// the EXIF block would not fit the 16-bit APP1 length.
bool AVGetJFIFHeaderSize(BYTE subsampling, DWORD bitsPerPixel, DWORD* size, bool restart,
                         std::string_view make, std::string_view model);

// Writes the header at the start of `buffer`. False, with nothing written, when the buffer is smaller
// than the header's size (an empty buffer included).
bool AVMakeJFIFHeader(std::span<BYTE> buffer, const JfifHeaderValues& values);

// The header values of one side of a scan, from its window: samples per line from the window's 16-bit
// bytes per line (a third of it for colour), the X and Y resolutions as densities, and `sideLines` (the
// side's own line count) as the height. Nothing when the side has more lines than the header can say.
std::optional<JfifHeaderValues> JfifHeaderValuesForWindow(const RudizorWindow& window, DWORD sideLines,
                                                          QuantTable luminance, QuantTable chrominance,
                                                          bool restart, std::string_view make,
                                                          std::string_view model);

// The EXIF block (TIFF structure in Motorola order, one IFD with the ASCII entries Make and Model, the
// texts behind it): 44 + room(Make) + room(Model) bytes.
std::size_t ExifBlockSize(std::string_view make, std::string_view model);
// Writes the block at the start of `out`; returns its size, or 0 with nothing written when it does not
// fit.
std::size_t AVMakeExifBlock(std::span<BYTE> out, std::string_view make, std::string_view model);
// One 12-byte ASCII entry at `entryPos` (value offset counted from the TIFF header at byte 6) and its
// text with its zero byte at `textPos`; the positions move on by 12 and by `advance`. The caller has
// made sure both fit in `block`.
void AVPutExifAsciiEntry(std::span<BYTE> block, std::size_t& entryPos, std::size_t& textPos, WORD tag,
                         std::string_view text, std::size_t advance);

// The two-byte markers the read loop puts into the stream: RSTn for restart index `index` (n = index
// mod 8), and EOI. Each returns the bytes written: 2, or 0 when `out` holds fewer than 2.
std::size_t AVPutRestartMarker(DWORD index, std::span<BYTE> out);
std::size_t AVPutEndOfImage(std::span<BYTE> out);
