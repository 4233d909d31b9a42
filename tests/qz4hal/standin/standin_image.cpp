#include "tests/qz4hal/standin/standin_image.h"

#include <jpeglib.h>
#include <cstdio>
#include <cstdlib>
#include "tests/qz4hal/standin/standin_control.h"

namespace {

// Encodes the page as RGB at quality 90 into a buffer libjpeg allocates; it is copied into a
// vector and released with free().
std::vector<std::uint8_t> encodeJpeg(const StandInKnobs& knobs, std::uint32_t page) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;  // libjpeg's own interface type
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = knobs.width;
    info.image_height = knobs.height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(knobs.width * 3);
    for (std::uint32_t y = 0; y < knobs.height; ++y) {
        for (std::uint32_t x = 0; x < knobs.width; ++x)
            for (std::uint32_t c = 0; c < 3; ++c)
                row[x * 3 + c] = standInSample(page, x, y, c);
        // One scanline per call, passed as a one-element row-pointer array.
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> bytes(out, out + outSize);
    std::free(out);
    return bytes;
}

}  // namespace

std::int16_t bitsPerPixel(ImageKind kind) {
    switch (kind) {
        case ImageKind::BW:
            return 1;
        case ImageKind::Gray:
            return 8;
        case ImageKind::Gray16:
            return 16;
        case ImageKind::RGB48:
            return 48;
        default:
            return 24;
    }
}

std::uint32_t paddedRowBytes(std::uint32_t width, ImageKind kind) {
    // Rounds up to whole bytes, then to a multiple of four: width 10 in BW is 2 bytes padded to 4,
    // in RGB 30 bytes padded to 32.
    const std::uint32_t bytes = (width * static_cast<std::uint32_t>(bitsPerPixel(kind)) + 7) / 8;
    return (bytes + 3) / 4 * 4;
}

StandInPage makePage(const StandInKnobs& knobs, std::uint32_t page) {
    StandInPage out;
    // JPEG pages leave bytesPerRow and rows at their defaults and carry only the compressed
    // stream.
    if (knobs.image == ImageKind::JPEG) {
        out.data = encodeJpeg(knobs, page);
        return out;
    }
    out.bytesPerRow = paddedRowBytes(knobs.width, knobs.image);
    out.rows = knobs.height;
    out.data.assign(static_cast<std::size_t>(out.bytesPerRow) * out.rows, 0);
    for (std::uint32_t y = 0; y < knobs.height; ++y) {
        std::uint8_t* row = out.data.data() + static_cast<std::size_t>(y) * out.bytesPerRow;
        for (std::uint32_t x = 0; x < knobs.width; ++x) {
            switch (knobs.image) {
                case ImageKind::BW:
                    // Eight pixels per byte, most significant bit first; a bit is set when the
                    // sample's top bit is set.
                    if (standInSample(page, x, y, 0) & 0x80)
                        row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
                    break;
                case ImageKind::Gray:
                    row[x] = standInSample(page, x, y, 0);
                    break;
                case ImageKind::Gray16:  // each 16-bit sample holds the 8-bit one in both bytes
                    row[x * 2] = row[x * 2 + 1] = standInSample(page, x, y, 0);
                    break;
                case ImageKind::RGB48:
                    for (std::uint32_t c = 0; c < 3; ++c)
                        row[x * 6 + 4 - c * 2] = row[x * 6 + 5 - c * 2] = standInSample(page, x, y, c);
                    break;
                default:
                    for (std::uint32_t c = 0; c < 3; ++c)
                        row[x * 3 + 2 - c] = standInSample(page, x, y, c);
                    break;
            }
        }
    }
    return out;
}
