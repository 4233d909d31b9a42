// Draws the scanner's pictures that the scan-and-send host shows: a strip of two 36 x 36 cells on white
// (one sheet, then two sheets for both sides) as a 24-bit BMP file, and the scanner's icon at 16, 24, 32,
// 48 and 256 pixels, each at 4, 8 and 32 bits, as an icon file.
//
//   qz4hal_artwork STRIP.bmp ICON.ico
//
// Everything is drawn from one description in unit coordinates, so every size shows the same scanner.
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Each channel is 0..255; Writer masks every value to one byte when writing.
struct Rgb {
    int r, g, b;
};

// Appends little-endian integers to a byte string, the order BMP and ICO fields use. u16 and u32
// build on u8, so every value goes out least significant byte first.
class Writer final {
  public:
    void u8(int v) { bytes.push_back(static_cast<char>(v & 0xFF)); }
    void u16(int v) {
        u8(v);
        u8(v >> 8);
    }
    void u32(std::uint32_t v) {
        u16(static_cast<int>(v & 0xFFFF));
        u16(static_cast<int>(v >> 16));
    }
    std::string bytes;
};

// The test is half-open: left and top edges count but right and bottom do not, so adjacent boxes
// never share a point.
bool inside(double u, double v, double left, double top, double right, double bottom) {
    return u >= left && u < right && v >= top && v < bottom;
}

bool insideRounded(double u, double v, double left, double top, double right, double bottom, double radius) {
    if (!inside(u, v, left, top, right, bottom)) return false;
    // Clamps the point into the box shrunk by radius on every side. Only points in the corner
    // squares move, and those must lie within radius of their clamp. Example: for box 0.08..0.92,
    // radius 0.10, the point (0.09,0.43) clamps to (0.18,0.52), about 0.127 away, so it is
    // outside.
    const double cu = u < left + radius ? left + radius : u > right - radius ? right - radius : u;
    const double cv = v < top + radius ? top + radius : v > bottom - radius ? bottom - radius : v;
    return (u - cu) * (u - cu) + (v - cv) * (v - cv) <= radius * radius;
}

// The scanner with `sheets` sheets in its feeder; nothing where the picture is empty. No part is pure
// white, so white can stand for empty.
std::optional<Rgb> scanner(double u, double v, int sheets) {
    // Squared distance to the light's centre, compared with the squared radius so no square root
    // is needed.
    const double dl = (0.80 - u) * (0.80 - u) + (0.78 - v) * (0.78 - v);
    // The first part that covers the point wins, so the light shows over the body and the slot
    // over the sheets and body.
    if (dl <= 0.045 * 0.045) return Rgb{40, 200, 90};                  // power light
    if (inside(u, v, 0.20, 0.46, 0.80, 0.51)) return Rgb{20, 22, 26};  // feeder slot
    if (insideRounded(u, v, 0.08, 0.42, 0.92, 0.90, 0.10))
        return v >= 0.70 ? Rgb{86, 98, 118} : Rgb{58, 68, 84};  // body, front face
    // With two sheets, the shifted one (s=1) is tested first, so it covers the unshifted one where
    // they overlap.
    for (int s = sheets - 1; s >= 0; --s) {
        // Each further sheet moves 0.10 right and 0.06 down. Every sheet ends at v=0.50, where the
        // body, tested earlier, hides its lower part.
        const double shift = 0.10 * s;
        const double left = 0.26 + shift, top = 0.06 + shift * 0.6, right = 0.70 + shift;
        if (inside(u, v, left, top, right, 0.50)) {
            // line counts 0.08-high bands from the sheet's top, and the first quarter of each band
            // is a rule. line>1 skips the first band, and the 0.06 margins keep rules off the
            // sheet's sides.
            const double line = (v - top) / 0.08;
            const bool ruled =
                u > left + 0.06 && u < right - 0.06 && line - static_cast<int>(line) < 0.25 && line > 1;
            if (ruled) return Rgb{120, 130, 150};
            return s == 0 ? Rgb{244, 246, 238} : Rgb{210, 222, 240};  // front sheet, back sheet
        }
    }
    return std::nullopt;
}

// The strip: two cells side by side, one and two sheets, on white.
std::string stripBmp() {
    // Each 24-bit row is padded to a multiple of 4 bytes. Here 72 pixels x 3 = 216 is already a
    // multiple, so kStride is 216 and no padding bytes are written.
    constexpr int kCell = 36, kWidth = 2 * kCell, kHeight = kCell, kStride = (kWidth * 3 + 3) / 4 * 4;
    Writer w;
    w.u8('B');
    w.u8('M');
    // The file size is the 14-byte file header plus the 40-byte info header plus 216 x 36 = 7776
    // pixel bytes, 7830 in all.
    w.u32(14 + 40 + kStride * kHeight);
    w.u32(0);
    // Pixel data starts right after both headers, since a 24-bit image has no palette.
    w.u32(14 + 40);
    w.u32(40);
    w.u32(kWidth);
    w.u32(kHeight);
    w.u16(1);
    w.u16(24);
    w.u32(0);
    w.u32(kStride * kHeight);
    // The two resolution fields; the two zeros after them are the used and important colour
    // counts.
    w.u32(2835);
    w.u32(2835);
    w.u32(0);
    w.u32(0);
    // A positive height means bottom-up rows, so the bottom row is written first.
    for (int y = kHeight - 1; y >= 0; --y) {
        for (int x = 0; x < kWidth; ++x) {
            const int cell = x / kCell;
            // Samples are taken at pixel centres in unit coordinates. The left cell draws one
            // sheet and the right cell two; x=40 gives cell 1 at u=4.5/36.
            const auto c = scanner((x % kCell + 0.5) / kCell, (y + 0.5) / kCell, cell + 1);
            // Empty becomes white. scanner never answers pure white itself, so no drawn part is
            // lost.
            const Rgb px = c.value_or(Rgb{255, 255, 255});
            // BMP stores each pixel as blue, green, red.
            w.u8(px.b);
            w.u8(px.g);
            w.u8(px.r);
        }
        for (int pad = kWidth * 3; pad < kStride; ++pad)
            w.u8(0);
    }
    return w.bytes;
}

// At 4 bits the palette is a 16-entry table. Otherwise it has 256 entries: a 6x6x6 cube in steps
// of 51 (0 to 255) gives 216, plus 40 greys at i*255/39.
std::vector<Rgb> palette(int bits) {
    std::vector<Rgb> p;
    if (bits == 4) {
        p = {{0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},  {0, 0, 128}, {128, 0, 128},
             {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
             {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
        return p;
    }
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                p.push_back({r * 51, g * 51, b * 51});
    for (int i = 0; i < 40; ++i)
        p.push_back({i * 255 / 39, i * 255 / 39, i * 255 / 39});
    return p;
}

// Uses plain squared RGB distance. On ties the lowest index wins, because only a strictly smaller
// distance replaces best.
int nearest(const std::vector<Rgb>& p, Rgb c) {
    int best = 0;
    long bestDistance = -1;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const long d = (p[i].r - c.r) * (p[i].r - c.r) + (p[i].g - c.g) * (p[i].g - c.g) +
                       (p[i].b - c.b) * (p[i].b - c.b);
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// One icon image: header, palette, colour rows and mask rows, bottom-up.
std::string iconImage(int size, int bits) {
    // Each pixel is sampled on a 4x4 grid. The share of covered samples becomes alpha, and the
    // covered samples' average becomes the colour.
    constexpr int kSamples = 4;
    std::vector<Rgb> colour(static_cast<std::size_t>(size * size));
    std::vector<int> alpha(colour.size());
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            int covered = 0, r = 0, g = 0, b = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx)
                    if (const auto c = scanner((x + (sx + 0.5) / kSamples) / size,
                                               (y + (sy + 0.5) / kSamples) / size, 1)) {
                        ++covered;
                        r += c->r;
                        g += c->g;
                        b += c->b;
                    }
            const std::size_t at = static_cast<std::size_t>(y * size + x);
            // A pixel with no covered samples gets black colour and alpha 0.
            colour[at] = covered ? Rgb{r / covered, g / covered, b / covered} : Rgb{0, 0, 0};
            // Example: 12 of 16 samples covered gives alpha 12*255/16 = 191.
            alpha[at] = covered * 255 / (kSamples * kSamples);
        }
    // 32-bit images carry no palette.
    const std::vector<Rgb> colours = bits <= 8 ? palette(bits) : std::vector<Rgb>{};
    // Rows are padded to 4 bytes. At size 24 and 4 bits, a colour row is (96+31)/32*4 = 12 bytes
    // and a 1-bit mask row is (24+31)/32*4 = 4 bytes.
    const int stride = (size * bits + 31) / 32 * 4, maskStride = (size + 31) / 32 * 4;
    Writer w;
    w.u32(40);
    w.u32(static_cast<std::uint32_t>(size));
    // The height is doubled because the bitmap holds the colour rows followed by the AND mask
    // rows.
    w.u32(static_cast<std::uint32_t>(2 * size));
    w.u16(1);
    w.u16(bits);
    w.u32(0);
    // The image size counts the colour and mask rows together.
    w.u32(static_cast<std::uint32_t>((stride + maskStride) * size));
    w.u32(0);
    w.u32(0);
    w.u32(0);
    w.u32(0);
    for (const Rgb& c : colours) {
        w.u8(c.b);
        w.u8(c.g);
        w.u8(c.r);
        w.u8(0);
    }
    for (int y = size - 1; y >= 0; --y) {
        std::string row(static_cast<std::size_t>(stride), '\0');
        for (int x = 0; x < size; ++x) {
            const std::size_t at = static_cast<std::size_t>(y * size + x);
            // A pixel less than half covered is masked out and takes palette index 0 in paletted
            // images.
            const bool shown = alpha[at] >= 128;
            if (bits == 32) {
                row[static_cast<std::size_t>(4 * x)] = static_cast<char>(colour[at].b);
                row[static_cast<std::size_t>(4 * x + 1)] = static_cast<char>(colour[at].g);
                row[static_cast<std::size_t>(4 * x + 2)] = static_cast<char>(colour[at].r);
                row[static_cast<std::size_t>(4 * x + 3)] = static_cast<char>(alpha[at]);
            } else {
                const int index = shown ? nearest(colours, colour[at]) : 0;
                // Pixels are packed from the high bits down. At 4 bits perByte is 2, so x=0 shifts
                // by 4 and x=1 by 0; at 8 bits the shift is always 0.
                const int perByte = 8 / bits, shift = 8 - bits * (x % perByte + 1);
                row[static_cast<std::size_t>(x / perByte)] =
                    static_cast<char>(row[static_cast<std::size_t>(x / perByte)] | index << shift);
            }
        }
        w.bytes += row;
    }
    // In the AND mask, a set bit marks a transparent pixel, with the leftmost pixel in the most
    // significant bit. The mask is written for 32-bit images too.
    for (int y = size - 1; y >= 0; --y) {
        std::string row(static_cast<std::size_t>(maskStride), '\0');
        for (int x = 0; x < size; ++x)
            if (alpha[static_cast<std::size_t>(y * size + x)] < 128)
                row[static_cast<std::size_t>(x / 8)] =
                    static_cast<char>(row[static_cast<std::size_t>(x / 8)] | 0x80 >> (x % 8));
        w.bytes += row;
    }
    return w.bytes;
}

std::string iconFile() {
    // 5 sizes x 3 depths gives 15 images.
    constexpr std::array kSizes{16, 24, 32, 48, 256};
    constexpr std::array kBits{4, 8, 32};
    std::vector<std::string> images;
    std::vector<std::array<int, 2>> shapes;
    for (int size : kSizes)
        for (int bits : kBits) {
            images.push_back(iconImage(size, bits));
            shapes.push_back({size, bits});
        }
    Writer w;
    // The header holds a reserved 0, type 1, then the image count.
    w.u16(0);
    w.u16(1);
    w.u16(static_cast<int>(images.size()));
    // Image data starts after the 6-byte header and fifteen 16-byte entries, at 6 + 240 = 246.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int size = shapes[i][0], bits = shapes[i][1];
        // The width and height fields are one byte each, and 0 stands for 256.
        w.u8(size == 256 ? 0 : size);
        w.u8(size == 256 ? 0 : size);
        // The colour count is 16 for the 4-bit palette and 0 for 8 and 32 bits.
        w.u8(bits == 4 ? 16 : 0);
        w.u8(0);
        w.u16(1);
        w.u16(bits);
        w.u32(static_cast<std::uint32_t>(images[i].size()));
        w.u32(offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const std::string& image : images)
        w.bytes += image;
    return w.bytes;
}

bool writeFile(const char* path, const std::string& bytes) {
    // trunc replaces an existing file, and binary writes the bytes unchanged.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // The stream's state after the write reports both a failed open and a failed write.
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qz4hal_artwork STRIP.bmp ICON.ico\n");
        return 2;
    }
    // The icon is not written when writing the strip fails.
    if (!writeFile(argv[1], stripBmp()) || !writeFile(argv[2], iconFile())) {
        std::fprintf(stderr, "qz4hal_artwork: cannot write the pictures\n");
        return 1;
    }
    return 0;
}
