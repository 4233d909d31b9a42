/*
 * Reads the option text by finding each name and parsing the decimal number right after its first
 * occurrence. `find` records whether the name is present and whether a number was parsed. valueOr0
 * reduces that to the number or 0. `present` keeps absence separate for the optional fields.
 */
#include "qz4hal/scan_options.h"

#include <charconv>

namespace {

struct Found {
    bool present = false;
    std::int32_t value = 0;  // 0 when no number can be read
    bool parsed = false;
};

Found find(std::string_view text, std::string_view name) {
    Found found;
    const std::size_t at = text.find(name);
    if (at == std::string_view::npos) return found;
    found.present = true;
    const std::string_view rest = text.substr(at + name.size());
    const char* begin = rest.data();
    // from_chars does not accept a leading '+', so it is skipped here. "BDR=+3" gives 3.
    if (!rest.empty() && rest.front() == '+') ++begin;
    const auto [end, ec] = std::from_chars(begin, rest.data() + rest.size(), found.value, 10);
    // An overflow sets result_out_of_range, so the value counts as unparsed and becomes 0.
    found.parsed = ec == std::errc() && end != begin;
    if (!found.parsed) found.value = 0;
    return found;
}

std::int32_t valueOr0(std::string_view text, std::string_view name) {
    return find(text, name).value;
}

// A name with an unreadable number still counts as present. For example, "ColorDropout=x" gives 0,
// not nothing.
std::optional<std::int32_t> present(const Found& found) {
    return found.present ? std::optional<std::int32_t>(found.value) : std::nullopt;
}

}  // namespace

CScanOptions CScanOptions::Parse(std::string_view text) {
    CScanOptions options;
    options.hasText = !text.empty();
    options.autoColorDetect = valueOr0(text, "AutoColorDetect=");
    // "BDR=-1", "BDR=5" and "BDR=x" all leave bitDepthReduction empty.
    if (const Found bdr = find(text, "BDR="); bdr.parsed && bdr.value >= 0 && bdr.value <= 4)
        options.bitDepthReduction = bdr.value;
    options.colorDropout = present(find(text, "ColorDropout="));
    options.despeckle = valueOr0(text, "Despeckle=");
    options.autoCrop = valueOr0(text, "AutoCrop=");
    options.autoDeskew = valueOr0(text, "AutoDeskew=");
    options.blankPageRemoval = valueOr0(text, "BlankPageRemoval=");
    options.edgeCleanup = valueOr0(text, "EdgeCleanup=");
    options.rotateImage = valueOr0(text, "RotateImage=");
    options.flipBackSide = present(find(text, "FlipBackSide="));
    return options;
}
