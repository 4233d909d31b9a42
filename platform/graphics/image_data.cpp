// Every read goes through Bytes, which answers nothing past the end; sizes are computed in 64 bits before
// they are compared, so a header with huge numbers cannot wrap into a small, plausible one.
#include "platform/graphics/image_data.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace plat::detail {
namespace {

// A bounds-checked view of a byte span. Each read answers nullopt when any byte it needs lies past
// the end, and multi-byte values are read little-endian.
class Bytes final {
  public:
    explicit Bytes(std::span<const std::uint8_t> data) : data_(data) {}

    std::size_t size() const { return data_.size(); }
    bool has(std::uint64_t offset, std::uint64_t count) const {
        // The subtraction comes only after offset <= size is known, so offset + count is never
        // formed and cannot wrap. With 10 bytes, has(8, 3) fails because 3 > 2.
        return offset <= data_.size() && count <= data_.size() - offset;
    }
    std::optional<std::uint16_t> u16(std::uint64_t offset) const {
        if (!has(offset, 2)) return std::nullopt;
        return static_cast<std::uint16_t>(data_[offset] | data_[offset + 1] << 8);
    }
    std::optional<std::uint32_t> u32(std::uint64_t offset) const {
        if (!has(offset, 4)) return std::nullopt;
        return static_cast<std::uint32_t>(data_[offset]) |
               static_cast<std::uint32_t>(data_[offset + 1]) << 8 |
               static_cast<std::uint32_t>(data_[offset + 2]) << 16 |
               static_cast<std::uint32_t>(data_[offset + 3]) << 24;
    }
    std::optional<std::int32_t> i32(std::uint64_t offset) const {
        const auto v = u32(offset);
        if (!v) return std::nullopt;
        return static_cast<std::int32_t>(*v);
    }
    // Checks nothing; callers must have confirmed the range with has, since subspan past the end
    // is undefined.
    std::span<const std::uint8_t> sub(std::uint64_t offset, std::uint64_t count) const {
        return data_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
    }

  private:
    std::span<const std::uint8_t> data_;
};

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint64_t kFileHeaderSize = 14;

// Row length padded to 4 bytes: width 3 at 24 bits is 72 bits, and (72 + 31) / 32 * 4 = 12 bytes.
std::uint64_t rowBytes(std::int64_t width, int bitCount) {
    return (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bitCount) + 31) / 32 * 4;
}

// The header of a packed picture, as far as these readers use it.
struct DibHeader {
    std::uint32_t headerSize = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;  // as stored: negative for rows top-down, doubled in icons
    int bitCount = 0;
    std::uint64_t paletteEntries = 0;
};

// The fields up to offset 35 must be readable, then the stated header size must be at least 40 and
// fit in the data. The height is left to the callers, which read it differently.
std::optional<DibHeader> readDibHeader(const Bytes& dib) {
    const auto size = dib.u32(0);
    const auto width = dib.i32(4);
    const auto height = dib.i32(8);
    const auto planes = dib.u16(12);
    const auto bits = dib.u16(14);
    const auto compression = dib.u32(16);
    const auto colorsUsed = dib.u32(32);
    if (!size || !width || !height || !planes || !bits || !compression || !colorsUsed) return std::nullopt;
    if (*size < kInfoHeaderSize || !dib.has(0, *size) || *planes != 1 || *compression != kBiRgb)
        return std::nullopt;
    const int bitCount = *bits;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)
        return std::nullopt;
    if (*width < 1 || *width > kLargestPictureSide) return std::nullopt;
    DibHeader h{*size, *width, *height, bitCount, 0};
    if (bitCount <= 8) {
        // A palette has at most 2^bitCount entries, and a colorsUsed of 0 means the full count, so
        // 8 bits with 0 gives 256.
        const std::uint64_t most = std::uint64_t{1} << bitCount;
        if (*colorsUsed > most) return std::nullopt;
        h.paletteEntries = *colorsUsed ? *colorsUsed : most;
    }
    return h;
}

// Takes the bytes in the blue, green, red order a DIB stores them and packs them as 0xAARRGGBB
// with alpha at full.
std::uint32_t opaque(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    return 0xFF000000u | static_cast<std::uint32_t>(red) << 16 | static_cast<std::uint32_t>(green) << 8 |
           blue;
}

// Reads `rows` rows of colour at `bitsOffset` (bottom-up unless `topDown`) into a picture; the caller has
// checked that the rows and the palette lie inside `dib`. A palette index beyond the palette is refused.
std::optional<ImagePixels> readColour(const Bytes& dib, const DibHeader& h, std::uint64_t paletteOffset,
                                      std::uint64_t bitsOffset, int rows, bool topDown) {
    ImagePixels p;
    p.width = h.width;
    p.height = rows;
    p.argb.resize(static_cast<std::size_t>(h.width) * static_cast<std::size_t>(rows));
    std::vector<std::uint32_t> palette;
    for (std::uint64_t i = 0; i < h.paletteEntries; ++i) {
        // Each palette entry is four bytes: blue, green, red, and an unused fourth.
        const auto entry = dib.sub(paletteOffset + 4 * i, 4);
        palette.push_back(opaque(entry[0], entry[1], entry[2]));
    }
    const std::uint64_t stride = rowBytes(h.width, h.bitCount);
    for (int row = 0; row < rows; ++row) {
        const auto line = dib.sub(bitsOffset + stride * static_cast<std::uint64_t>(row), stride);
        // Data row 0 is the bottom of the picture unless topDown.
        const int y = topDown ? row : rows - 1 - row;
        std::uint32_t* out = &p.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(h.width)];
        for (int x = 0; x < h.width; ++x) {
            const std::size_t ux = static_cast<std::size_t>(x);
            switch (h.bitCount) {
                case 24:
                    out[x] = opaque(line[3 * ux], line[3 * ux + 1], line[3 * ux + 2]);
                    break;
                case 32:
                    // The fourth byte is kept as alpha; callers decide whether it means anything.
                    out[x] = static_cast<std::uint32_t>(line[4 * ux + 3]) << 24 |
                             static_cast<std::uint32_t>(line[4 * ux + 2]) << 16 |
                             static_cast<std::uint32_t>(line[4 * ux + 1]) << 8 | line[4 * ux];
                    break;
                default: {
                    const int perByte = 8 / h.bitCount;
                    // The leftmost pixel sits in the high bits. At 4 bits, x = 0 shifts by 4 and x
                    // = 1 by 0; at 1 bit, x = 2 shifts by 5.
                    const int shift = 8 - h.bitCount * (x % perByte + 1);
                    const std::size_t index =
                        (line[ux / static_cast<std::size_t>(perByte)] >> shift) & ((1u << h.bitCount) - 1);
                    // Happens when colorsUsed is below the full count: a 4-bit image with 3
                    // entries refuses index 5.
                    if (index >= palette.size()) return std::nullopt;
                    out[x] = palette[index];
                }
            }
        }
    }
    return p;
}

}  // namespace

std::optional<ImagePixels> readBmpFile(std::span<const std::uint8_t> data) {
    const Bytes file(data);
    const auto bitsOffset = file.u32(10);
    // The file header is 14 bytes, and the pixel offset stored at byte 10 counts from the start of
    // the file.
    if (!file.has(0, kFileHeaderSize) || data[0] != 'B' || data[1] != 'M' || !bitsOffset) return std::nullopt;
    const Bytes dib(data.subspan(kFileHeaderSize));
    const auto h = readDibHeader(dib);
    // The height may be negative for top-down rows, but never zero and never beyond
    // kLargestPictureSide in either direction.
    if (!h || h->height == 0 || h->height < -kLargestPictureSide || h->height > kLargestPictureSide)
        return std::nullopt;
    const int rows = std::abs(h->height);
    const std::uint64_t paletteEnd = kFileHeaderSize + h->headerSize + 4 * h->paletteEntries;
    const std::uint64_t bitsSize = rowBytes(h->width, h->bitCount) * static_cast<std::uint64_t>(rows);
    // The pixels must start at or after the palette's end and fit in the file. Since bitsOffset is
    // inside the file, this also places the header and palette inside it.
    if (*bitsOffset < paletteEnd || !file.has(*bitsOffset, bitsSize)) return std::nullopt;
    auto p = readColour(file, *h, kFileHeaderSize + h->headerSize, *bitsOffset, rows, h->height < 0);
    if (p && h->bitCount == 32)  // a BMP's fourth byte is padding, not alpha
        for (std::uint32_t& px : p->argb)
            px |= 0xFF000000u;
    return p;
}

std::optional<ImagePixels> readIconImage(std::span<const std::uint8_t> data) {
    const Bytes dib(data);
    // PNG-compressed icon images are not read here.
    if (dib.has(0, 4) && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G')
        return std::nullopt;
    const auto h = readDibHeader(dib);
    // An icon's header counts colour and mask rows together, so the height must be positive and
    // even: a stored 64 gives 32 rows.
    if (!h || h->height <= 0 || h->height % 2 != 0 || h->height / 2 > kLargestPictureSide)
        return std::nullopt;
    const int rows = h->height / 2;
    const std::uint64_t paletteOffset = h->headerSize;
    const std::uint64_t colourOffset = paletteOffset + 4 * h->paletteEntries;
    // The mask follows the colour rows, one bit per pixel, with rows padded to 4 bytes.
    const std::uint64_t maskOffset =
        colourOffset + rowBytes(h->width, h->bitCount) * static_cast<std::uint64_t>(rows);
    const std::uint64_t maskStride = rowBytes(h->width, 1);
    // The mask comes last, so its fitting proves that the palette and colour rows before it fit
    // too.
    if (!dib.has(maskOffset, maskStride * static_cast<std::uint64_t>(rows))) return std::nullopt;
    // Icon rows are always read bottom-up.
    auto p = readColour(dib, *h, paletteOffset, colourOffset, rows, false);
    if (!p) return std::nullopt;
    p->transparent.resize(p->argb.size());
    for (int row = 0; row < rows; ++row) {
        const auto line = dib.sub(maskOffset + maskStride * static_cast<std::uint64_t>(row), maskStride);
        const std::size_t y = static_cast<std::size_t>(rows - 1 - row);
        // A set mask bit marks its pixel transparent; bit 7 of each byte is the leftmost pixel.
        for (int x = 0; x < h->width; ++x)
            p->transparent[y * static_cast<std::size_t>(h->width) + static_cast<std::size_t>(x)] =
                (line[static_cast<std::size_t>(x) / 8] >> (7 - x % 8)) & 1;
    }
    // A 32-bit image whose alpha bytes are all zero is taken to have no alpha and is made opaque.
    // Any nonzero alpha keeps every byte as stored.
    const bool alpha = h->bitCount == 32 && std::any_of(p->argb.begin(), p->argb.end(),
                                                        [](std::uint32_t px) { return px >> 24 != 0; });
    if (h->bitCount == 32 && !alpha)
        for (std::uint32_t& px : p->argb)
            px |= 0xFF000000u;
    return p;
}

std::optional<std::vector<IconEntry>> readIconDirectory(std::span<const std::uint8_t> data) {
    const Bytes file(data);
    const auto reserved = file.u16(0);
    const auto type = file.u16(2);
    const auto count = file.u16(4);
    // A six-byte header: reserved 0, type 1, and at least one entry.
    if (!reserved || !type || !count || *reserved != 0 || *type != 1 || *count == 0) return std::nullopt;
    std::vector<IconEntry> entries;
    for (std::uint64_t i = 0; i < *count; ++i) {
        // Entries are 16 bytes each, straight after the header.
        const std::uint64_t at = 6 + 16 * i;
        const auto bits = file.u16(at + 6);
        const auto bytes = file.u32(at + 8);
        const auto offset = file.u32(at + 12);
        // Reading the bit count at at + 6 proves the entry's first bytes exist, so the width and
        // height bytes read below are in range.
        if (!bits || !bytes || !offset || !file.has(*offset, *bytes)) return std::nullopt;
        IconEntry e;
        // A stored 0 means 256.
        e.width = data[at] ? data[at] : 256;
        e.height = data[at + 1] ? data[at + 1] : 256;
        e.bitCount = *bits;
        e.image = file.sub(*offset, *bytes);
        if (e.bitCount == 0) {  // some writers leave it out; the image's own header has it
            // Offset 14 of the image is its own header's bit count.
            const auto own = Bytes(e.image).u16(14);
            if (!own) return std::nullopt;
            e.bitCount = *own;
        }
        entries.push_back(e);
    }
    return entries;
}

// The entries must not be empty; std::min_element would return their end.
const IconEntry& bestIconEntry(const std::vector<IconEntry>& entries, int width, int height) {
    // Ranks: the same size first, then larger ones from the smallest up, then smaller ones from the
    // largest down; within a size, the most bits a 32-bit display shows.
    auto rank = [&](const IconEntry& e) {
        const long long area = static_cast<long long>(e.width) * e.height;
        const int sizeClass = e.width == width && e.height == height   ? 0
                              : e.width >= width && e.height >= height ? 1
                                                                       : 2;
        // Larger sizes rank by growing area and smaller ones by shrinking area. Asking for 32x32
        // among 16x16, 48x48 and 64x64 picks 48x48, which is in class 1 with area 2304, below
        // 4096.
        const long long sizeOrder = sizeClass == 1 ? area : sizeClass == 2 ? -area : 0;
        // Up to 32 bits, more bits rank first; any count above 32 ranks after every count up to
        // 32.
        const int depth = e.bitCount <= 32 ? -e.bitCount : e.bitCount;
        return std::tuple(sizeClass, sizeOrder, depth);
    };
    return *std::min_element(entries.begin(), entries.end(),
                             [&](const IconEntry& a, const IconEntry& b) { return rank(a) < rank(b); });
}

ImagePixels scalePicture(const ImagePixels& picture, int width, int height) {
    ImagePixels out;
    out.width = width;
    out.height = height;
    out.argb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // A mask is carried over only when the source has one.
    if (!picture.transparent.empty()) out.transparent.resize(out.argb.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Nearest neighbour: each output pixel takes the source pixel its coordinates scale
            // down to, so going from 4 wide to 2 wide reads source columns 0 and 2.
            const long long sx = static_cast<long long>(x) * picture.width / width;
            const long long sy = static_cast<long long>(y) * picture.height / height;
            const std::size_t from = static_cast<std::size_t>(sy * picture.width + sx);
            const std::size_t to =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
            out.argb[to] = picture.argb[from];
            if (!out.transparent.empty()) out.transparent[to] = picture.transparent[from];
        }
    return out;
}

}  // namespace plat::detail
