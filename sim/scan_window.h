#pragma once
#include <cstdint>
#include <optional>
#include <span>

// The scan the host asked for with SET WINDOW, read from the 96-byte window block as the scanner keeps it.
namespace sim {

enum class ImageKind : std::uint8_t { LineArt, Gray, Colour };
// Which sides the window asks for: the front, the back alone, or both.
enum class Sides : std::uint8_t { Front, Back, Both };

struct ScanWindow {
    std::uint16_t xResolution = 0, yResolution = 0;
    std::uint32_t pixelsPerLine = 0;
    std::uint32_t lines = 0;  // both sides together for a duplex window
    std::uint32_t bytesPerLine = 0;
    ImageKind kind = ImageKind::Gray;
    Sides sides = Sides::Front;
    bool feeder = false;
    bool jpeg = false;
    std::uint8_t subsampling = 0;  // 1 4:2:0, 2 4:2:2, 3 4:4:4, 4 gray

    bool duplex() const { return sides == Sides::Both; }
    // Lines of one side's image.
    std::uint32_t sideLines() const { return duplex() ? lines / 2 : lines; }
};

// Parses a window block; none when its header or its mode is not one the scanner knows.
std::optional<ScanWindow> parseWindowBlock(std::span<const std::uint8_t> block);

}  // namespace sim
