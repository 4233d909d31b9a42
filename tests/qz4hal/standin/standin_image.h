#pragma once
#include <cstdint>
#include <vector>
#include "tests/qz4hal/standin/standin_knobs.h"

// One scripted page as the stand-in transfers it: uncompressed rows of BytesPerRow bytes (padded to 4,
// colour stored as BGR), or a whole JPEG stream.
struct StandInPage {
    std::vector<std::uint8_t> data;
    std::uint32_t bytesPerRow = 0;  // 0 for JPEG
    std::uint32_t rows = 0;
};

std::int16_t bitsPerPixel(ImageKind kind);
std::uint32_t paddedRowBytes(std::uint32_t width, ImageKind kind);
StandInPage makePage(const StandInKnobs& knobs, std::uint32_t page);
