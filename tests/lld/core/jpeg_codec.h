#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kdx::testing {

// libjpeg-turbo in the two directions the tests need: a baseline JPEG with chosen tables, sampling and
// an optional APP1 block, and a decode that reports what the decoder saw.
struct EncodeOptions {
    int width = 0;
    int height = 0;
    int components = 3;                             // 3 YCbCr from RGB, 1 gray
    int lumaH = 2, lumaV = 2;                       // luminance sampling factors (chrominance is 1x1)
    std::span<const std::uint8_t, 64> luminance;    // row order
    std::span<const std::uint8_t, 64> chrominance;  // row order
    std::vector<std::uint8_t> app1;                 // written as an APP1 marker when not empty
};

struct Decoded {
    int width = 0;
    int height = 0;
    int components = 0;
    long warnings = 0;  // corrupt-data warnings of the decoder
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> app1;  // the first APP1 marker's data
};

// A test page: gradients and blocks, so every table and component matters.
std::vector<std::uint8_t> TestPixels(int width, int height, int components);
std::vector<std::uint8_t> EncodeJpeg(std::span<const std::uint8_t> pixels, const EncodeOptions& options);
// Nothing when the decoder fails; the message goes to *error.
std::optional<Decoded> DecodeJpeg(std::span<const std::uint8_t> jpeg, std::string* error = nullptr);
// The entropy-coded data of a single-scan JPEG: the bytes between its SOS segment and EOI.
std::vector<std::uint8_t> EntropyData(std::span<const std::uint8_t> jpeg);

// The quantisation tables of the JPEG standard (luminance, chrominance), row order.
extern const std::uint8_t kStandardLuminance[64];
extern const std::uint8_t kStandardChrominance[64];

}  // namespace kdx::testing
