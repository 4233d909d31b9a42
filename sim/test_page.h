#pragma once
#include <cstdint>
#include <vector>
#include "sim/scan_window.h"

// The picture the simulated scanner "sees" on a sheet: a test page a person can recognise in a scan
// (a frame, colour bars, a grey wedge, the page number with F or B for the side, a few shapes), or
// plain white paper.
namespace sim {

// An 8-bit RGB picture, row by row.
struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

Picture renderTestPage(std::uint32_t width, std::uint32_t height, std::uint32_t page, bool back);
Picture whitePage(std::uint32_t width, std::uint32_t height);

// The picture as scan lines of `kind`, each `bytesPerLine` long (zero-padded): colour RGB, gray the
// luminance, line art one bit per pixel, most significant first, set for black (luminance below 128).
std::vector<std::uint8_t> scanLines(const Picture& picture, ImageKind kind, std::uint32_t bytesPerLine);

// The luminance the scanner gives an RGB pixel.
std::uint8_t luminance(std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace sim
