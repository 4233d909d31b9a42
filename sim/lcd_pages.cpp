/*
 * Reads the scanner's one-bit LCD frames and keeps the host's LCD uploads by slot. decodeLcdFrame
 * accepts a frame only when its size and every checked header field match the exact 128 x 64 form;
 * it then flips each row into top-down order and turns white bits into clear bits. LcdPages::store
 * checks an upload's header and length and copies each frame into the slot's page, and page hands
 * back a copy.
 */
#include "sim/lcd_pages.h"

#include <algorithm>
#include "sim/device_records.h"

namespace sim {

namespace {

// Byte offset where the pixel rows start, 62 bytes into the frame; the header's field at offset 10
// must hold the same value.
constexpr std::size_t kUploadHeader = 10;
constexpr std::uint32_t kSlotBase = 4000;
constexpr std::size_t kPixels = 62;
// Bytes per pixel row: 128 / 8 = 16.
constexpr std::size_t kRowBytes = kLcdWidth / 8;

std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    // Little-endian: the bytes 0x34, 0x12 give 0x1234.
    return b[at] | std::uint32_t{b[at + 1]} << 8;
}

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return le16(b, at) | le16(b, at + 2) << 16;
}

}  // namespace

std::optional<LcdBitmap> decodeLcdFrame(std::span<const std::uint8_t> f) {
    if (f.size() != kLcdFrameSize || f[0] != 'B' || f[1] != 'M') return std::nullopt;
    const bool header = le32(f, 2) == kLcdFrameSize && le32(f, 10) == kPixels && le32(f, 14) == 40 &&
                        le32(f, 18) == kLcdWidth && le32(f, 22) == kLcdHeight && le16(f, 26) == 1 &&
                        le16(f, 28) == 1 && le32(f, 30) == 0 && le32(f, 34) == kRowBytes * kLcdHeight &&
                        le32(f, 46) == 2 && le32(f, 54) == 0xFFFFFFFF && le32(f, 58) == 0;
    if (!header) return std::nullopt;
    LcdBitmap bitmap;
    for (int y = 0; y < kLcdHeight; ++y) {
        // Rows are stored bottom-up. For y = 0 the row starts at 62 + 63 * 16 = 1070, and that row
        // ends at byte 1086, the end of the frame.
        const std::size_t row = kPixels + static_cast<std::size_t>(kLcdHeight - 1 - y) * kRowBytes;
        for (int x = 0; x < kLcdWidth; ++x) {
            // Pixel x is bit 7 - x % 8 of byte x / 8. For x = 10 that is byte 1, mask 0x20.
            const bool white = f[row + static_cast<std::size_t>(x / 8)] & (0x80 >> (x % 8));
            // The file has 1 for white, but the bitmap marks ink, so the bit is inverted.
            bitmap[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = !white;
        }
    }
    return bitmap;
}

bool LcdPages::store(std::span<const std::uint8_t> upload) {
    // The header must be present before bytes 7 to 9 are read.
    if (upload.size() < kUploadHeader) return false;
    const std::uint32_t number = get16(upload, 7);
    const std::size_t frames = upload[9];
    // The length must be exact. Two frames need 10 + 2 * 1086 = 2182 bytes, and any other length
    // keeps nothing.
    if (number < kSlotBase || frames == 0 || upload.size() != kUploadHeader + frames * kLcdFrameSize)
        return false;
    std::vector<std::vector<std::uint8_t>> page;
    for (std::size_t i = 0; i < frames; ++i) {
        const auto frame = upload.subspan(kUploadHeader + i * kLcdFrameSize, kLcdFrameSize);
        page.emplace_back(frame.begin(), frame.end());
    }
    // Slot 4003 is kept under key 3. A later upload to the same slot replaces the whole page.
    pages_[static_cast<int>(number - kSlotBase)] = std::move(page);
    return true;
}

std::optional<std::vector<std::vector<std::uint8_t>>> LcdPages::page(int slot) const {
    const auto it = pages_.find(slot);
    if (it == pages_.end()) return std::nullopt;
    // The found page is copied into the returned optional.
    return it->second;
}

}  // namespace sim
