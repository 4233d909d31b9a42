#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

// The option text an application hands with QZSCAN_CONFIG: "Name=number" pieces found by plain substring
// search (first occurrence, case-sensitive), each number a decimal integer. A number that cannot be read,
// or does not fit 32 bits, counts as 0 ("BDR=" then counts as absent).
struct CScanOptions {
    bool hasText = false;  // the text is not empty
    std::int32_t autoColorDetect = 0;
    std::optional<std::int32_t> bitDepthReduction;  // "BDR=" 0 to 4 only
    std::optional<std::int32_t> colorDropout;
    std::int32_t despeckle = 0;
    std::int32_t autoCrop = 0;
    std::int32_t autoDeskew = 0;
    std::int32_t blankPageRemoval = 0;
    std::int32_t edgeCleanup = 0;
    std::int32_t rotateImage = 0;
    std::optional<std::int32_t> flipBackSide;

    static CScanOptions Parse(std::string_view text);
};
