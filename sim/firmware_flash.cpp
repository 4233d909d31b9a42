/*
 * Takes firmware as an image write followed by a trailer write, holding the image in pending_
 * until then. A write counts as a new image, replacing any pending one, unless an image is pending
 * and the write is exactly 10 bytes. So a 10-byte image sent after another image is taken as that
 * image's trailer. flash() checks the pair and appends accepted images to flashed_; a refused one
 * is simply dropped.
 */
#include "sim/firmware_flash.h"

#include <algorithm>
#include <numeric>
#include <string_view>

namespace sim {

namespace {

constexpr std::size_t kTrailerLength = 10;
constexpr std::size_t kIdLength = 8;
constexpr std::string_view kMasterText = "master firmware";
constexpr std::string_view kSlaveText = "slave firmware";

bool carries(const std::vector<std::uint8_t>& image, std::string_view text) {
    return image.size() >= kIdLength + text.size() &&
           std::equal(text.begin(), text.end(), image.begin() + kIdLength,
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

}  // namespace

bool FirmwareFlash::write(std::span<const std::uint8_t> data) {
    if (!pending_ || data.size() != kTrailerLength) {
        pending_.emplace(data.begin(), data.end());
        return true;
    }
    const std::vector<std::uint8_t> image = std::move(*pending_);
    pending_.reset();
    return flash(image, data);
}

bool FirmwareFlash::flash(const std::vector<std::uint8_t>& image, std::span<const std::uint8_t> trailer) {
    const std::uint32_t sum = std::accumulate(image.begin(), image.end(), std::uint32_t{0});
    // Little-endian sum from bytes 0-3. trailer[3] is widened before the shift so bit 31 never
    // lands in a signed int.
    const std::uint32_t stated =
        trailer[0] | trailer[1] << 8 | trailer[2] << 16 | std::uint32_t{trailer[3]} << 24;
    // The size test comes first, so the six-byte comparison never reads past a short image.
    if (image.size() < 6 || stated != sum || !std::equal(trailer.begin() + 4, trailer.end(), image.begin()))
        return false;
    const bool master = carries(image, kMasterText);
    if (!master) {
        // A slave needs a master already flashed, and its 8 ID bytes must match the latest one.
        // Its ID is read safely because carries() guaranteed the length.
        const auto lastMaster =
            std::find_if(flashed_.rbegin(), flashed_.rend(), [](const FlashedImage& f) { return f.master; });
        if (!carries(image, kSlaveText) || lastMaster == flashed_.rend() ||
            !std::equal(image.begin(), image.begin() + kIdLength, lastMaster->bytes.begin()))
            return false;
    }
    flashed_.push_back({master, image});
    return true;
}

}  // namespace sim
