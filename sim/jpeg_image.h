#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "sim/test_page.h"

// The simulated scanner's JPEG data, encoded with libjpeg-turbo: baseline, the standard Huffman tables,
// the quantisation tables the host sent. Two forms: the entropy-coded data alone (the host writes the
// header, the restart markers and the end marker), or a complete file with an EXIF block naming Make
// and Model (the host adds only the restart markers). In both, an image cut into strips is encoded with
// one restart interval per strip and sent without its restart markers: each strip ends byte-aligned.
namespace sim {

struct JpegSettings {
    bool colour = true;
    std::uint8_t subsampling = 1;                         // 1 4:2:0, 2 4:2:2, else 4:4:4 (colour only)
    std::optional<std::array<std::uint8_t, 128>> tables;  // luminance then chrominance, row order
    std::uint32_t stripLines = 0;                         // 0: one strip; else a multiple of the MCU height
    bool completeFile = false;
    std::uint16_t xDensity = 0, yDensity = 0;
    std::string make, model;  // the EXIF texts of a complete file
};

struct JpegData {
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> stripEnds;  // where each strip ends in `bytes`; the last is bytes.size()
    std::vector<std::uint32_t> stripLines;
    std::uint32_t mcusPerStrip = 0;  // the restart interval (0: no strips)
};

// The MCU height of the settings: 16 lines for 4:2:0, else 8.
std::uint32_t mcuHeight(const JpegSettings& settings);

// Encodes the picture; none when libjpeg refuses it (an empty picture).
std::optional<JpegData> encodeJpeg(const Picture& picture, const JpegSettings& settings);

// The EXIF block of a complete file (behind the APP1 marker and its length): big-endian TIFF, one IFD
// with the Make and Model entries, the texts behind it, no 0xFF byte anywhere.
std::vector<std::uint8_t> exifBlock(const std::string& make, const std::string& model);

}  // namespace sim
