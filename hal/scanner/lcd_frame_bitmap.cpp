/*
 * Compares a device frame with the header WriteLcdFrameHeader writes for the LCD's size, and on a
 * match unpacks its one-bit rows into a picture.
 */
#include "hal/scanner/lcd_frame_bitmap.h"

#include <algorithm>
#include <array>

std::optional<plat::MonoBitmap> ReadLcdFrame(std::span<const plat::BYTE> frame) {
    if (frame.size() != kLcdFrameSize) return std::nullopt;
    std::array<plat::BYTE, kLcdFrameHeaderSize> header;
    WriteLcdFrameHeader(header, kLcdFrameWidth, kLcdFrameHeight);
    if (!std::equal(header.begin(), header.end(), frame.begin())) return std::nullopt;
    plat::MonoBitmap picture(kLcdFrameWidth, kLcdFrameHeight);
    constexpr std::size_t kRowBytes = kLcdFrameWidth / 8;
    for (int y = 0; y < kLcdFrameHeight; ++y) {
        // Rows are stored bottom first, so picture row y comes from stored row height-1-y; the
        // high bit of each byte is the leftmost pixel.
        const auto row = frame.subspan(
            kLcdFrameHeaderSize + static_cast<std::size_t>(kLcdFrameHeight - 1 - y) * kRowBytes, kRowBytes);
        for (int x = 0; x < kLcdFrameWidth; ++x)
            picture.setInk(x, y, (row[static_cast<std::size_t>(x / 8)] & (0x80 >> (x % 8))) == 0);
    }
    return picture;
}
