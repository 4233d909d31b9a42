#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The flash memory of the simulated KDX as the firmware writes (SEND type 0x86) fill it.
// Each image comes in two writes: the image (bytes 0-7 its ID, then "master firmware" or "slave
// firmware"), then its 10-byte trailer (the 32-bit little-endian sum of the image's bytes and a copy of
// its first six bytes). Only an image whose trailer matches is flashed; a slave image must carry the ID
// of the master flashed before it.
namespace sim {

struct FlashedImage {
    bool master = true;
    std::vector<std::uint8_t> bytes;
};

class FirmwareFlash final {
  public:
    // One write's data, after its 9-byte header. False when the scanner refuses it (a trailer that does
    // not match the image before it, or an image it cannot take); the image waiting is dropped then.
    bool write(std::span<const std::uint8_t> data);
    // The images flashed, in order.
    const std::vector<FlashedImage>& flashed() const { return flashed_; }

  private:
    bool flash(const std::vector<std::uint8_t>& image, std::span<const std::uint8_t> trailer);

    std::optional<std::vector<std::uint8_t>> pending_;
    std::vector<FlashedImage> flashed_;
};

}  // namespace sim
