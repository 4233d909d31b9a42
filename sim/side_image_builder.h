#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include "sim/scan_window.h"
#include "sim/sheet_transfer.h"

// Turns what lies on one side of a sheet into the bytes the scanner sends for it under a window: the
// test page (or white paper) at the window's width and length, as raw lines of its mode or as JPEG data.
namespace sim {

struct SideRequest {
    std::uint32_t page = 1;
    bool back = false;
    bool printed = true;
    bool reportBlank = false;      // blank-page detection is on and the side is white
    std::uint32_t cropPixels = 0;  // raw data only: the cropped width (0: the window's)
    std::uint32_t stripLines = 0;  // 0: the image is one strip
    std::optional<std::array<std::uint8_t, 128>> tables;
    bool completeJpeg = false;
    std::string make, model;
};

// None when the window cannot be scanned (no lines, no width, a JPEG the encoder refuses).
std::optional<SideImage> buildSideImage(const ScanWindow& window, std::uint32_t lines,
                                        const SideRequest& request);

// A side of the empty feeder's background: `lines` lines of `value`.
SideImage backgroundImage(const ScanWindow& window, std::uint32_t lines, std::uint8_t value);

// The background value of a side in the window's mode.
std::uint8_t backgroundValue(ImageKind kind, bool back);

}  // namespace sim
