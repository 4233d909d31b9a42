#pragma once
#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

// The pages the host uploaded to the simulated KDX's 128 x 64 LCD, kept per function slot, and the
// scanner's reading of a frame. An upload (SEND type 0xF0) is a 10-byte header (bytes 7-8 the slot's
// number 4000 + n, byte 9 the frame count k) and k frames of 1086 bytes. A frame is a one-bit BMP image:
// "BM", a 40-byte info header of 128 x 64 pixels at one bit, a two-entry palette (white, black), then 64
// rows of 16 bytes from the bottom row up, the leftmost pixel in the most significant bit, 1 for white.
namespace sim {

inline constexpr std::size_t kLcdFrameSize = 1086;
inline constexpr int kLcdWidth = 128;
inline constexpr int kLcdHeight = 64;

// A frame as the LCD shows it: row 0 at the top, a set bit where there is ink.
using LcdBitmap = std::array<std::bitset<kLcdWidth>, kLcdHeight>;

// The frame's pixels; none when it is not a 128 x 64 one-bit image of the scanner's form.
std::optional<LcdBitmap> decodeLcdFrame(std::span<const std::uint8_t> frame);

class LcdPages final {
  public:
    // Keeps the frames of an upload block (header included) under its slot, replacing that slot's page.
    // False, with nothing kept, for a slot number below 4000 or a block whose frames do not add up.
    bool store(std::span<const std::uint8_t> upload);
    // The frames of slot n as they arrived; none when nothing was uploaded there.
    std::optional<std::vector<std::vector<std::uint8_t>>> page(int slot) const;

  private:
    std::map<int, std::vector<std::vector<std::uint8_t>>> pages_;
};

}  // namespace sim
