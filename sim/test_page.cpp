/*
 * Draws the simulated scanner's view of a sheet into an 8-bit RGB buffer and turns that buffer
 * into scan lines of a chosen image kind. renderTestPage starts from whitePage and draws through
 * Canvas, whose fill clamps every rectangle to the picture before set writes pixels; disc and
 * glyph are built only from fill, so none of the drawing writes outside the buffer. Every position
 * and size on the page is a fraction of the width and height, so the layout scales with the page.
 * scanLines then reads the finished Picture row by row, and the gray and line-art paths share
 * luminance.
 */
#include "sim/test_page.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace sim {
namespace {

// One pixel as stored in Picture::rgb: three bytes in the order r, g, b.
struct Rgb {
    std::uint8_t r, g, b;
};
constexpr Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0};

// 5 x 7 glyphs, one row per byte, bit 4 the leftmost column.
constexpr std::array<std::array<std::uint8_t, 7>, 12> kGlyphs = {{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},  // F
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},  // B
}};

// Draws into a Picture it only references, so the Picture must outlive the Canvas.
class Canvas {
  public:
    explicit Canvas(Picture& p) : p_(p) {}

    // Fills the half-open rectangle [x0, x1) × [y0, y1); each bound is clamped to the picture
    // first, so off-page parts are dropped and a rectangle with x1 <= x0 or y1 <= y0 draws
    // nothing.
    void fill(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, Rgb c) {
        x0 = std::clamp<std::int64_t>(x0, 0, p_.width);
        x1 = std::clamp<std::int64_t>(x1, 0, p_.width);
        y0 = std::clamp<std::int64_t>(y0, 0, p_.height);
        y1 = std::clamp<std::int64_t>(y1, 0, p_.height);
        for (std::int64_t y = y0; y < y1; ++y)
            for (std::int64_t x = x0; x < x1; ++x)
                set(x, y, c);
    }
    // Fills one horizontal span per pixel row, half = sqrt(r² − dy²) on each side of cx; the +1
    // turns the span's right edge into fill's exclusive end, and rows with dy² > r² are skipped.
    void disc(double cx, double cy, double radius, Rgb c) {
        for (std::int64_t y = static_cast<std::int64_t>(cy - radius);
             y <= static_cast<std::int64_t>(cy + radius); ++y) {
            const double dy = static_cast<double>(y) - cy;
            if (dy * dy > radius * radius) continue;
            const double half = std::sqrt(radius * radius - dy * dy);
            fill(static_cast<std::int64_t>(cx - half), y, static_cast<std::int64_t>(cx + half) + 1, y + 1, c);
        }
    }
    // Draws the 5 × 7 glyph kGlyphs[index] scaled up: each set bit becomes a cell × cell square,
    // with row 0 at the top and the mask 0x10 >> col putting bit 4 in the leftmost column.
    void glyph(std::size_t index, std::int64_t x, std::int64_t y, std::int64_t cell, Rgb c) {
        for (std::int64_t row = 0; row < 7; ++row)
            for (std::int64_t col = 0; col < 5; ++col)
                if (kGlyphs[index][static_cast<std::size_t>(row)] & (0x10 >> col))
                    fill(x + col * cell, y + row * cell, x + (col + 1) * cell, y + (row + 1) * cell, c);
    }

  private:
    // Has no bounds check of its own; fill's clamping keeps x and y inside the picture.
    void set(std::int64_t x, std::int64_t y, Rgb c) {
        std::uint8_t* px =
            &p_.rgb[(static_cast<std::size_t>(y) * p_.width + static_cast<std::size_t>(x)) * 3];
        px[0] = c.r;
        px[1] = c.g;
        px[2] = c.b;
    }
    Picture& p_;
};

}  // namespace

// The weights add up to 1000 and the +500 rounds to nearest, so white (255, 255, 255) gives
// (255000 + 500) / 1000 = 255 and black gives 0.
std::uint8_t luminance(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

Picture whitePage(std::uint32_t width, std::uint32_t height) {
    Picture p{width, height, {}};
    // The size is multiplied in size_t so it cannot overflow 32 bits; every byte set to 255 makes
    // the page white.
    p.rgb.assign(std::size_t{width} * height * 3, 255);
    return p;
}

Picture renderTestPage(std::uint32_t width, std::uint32_t height, std::uint32_t page, bool back) {
    Picture p = whitePage(width, height);
    Canvas c(p);
    const std::int64_t w = width, h = height;
    // Frame thickness is a fiftieth of the shorter side, at least 1 pixel; an 850 × 1100 page gets
    // 17.
    const std::int64_t edge = std::max<std::int64_t>(1, std::min(w, h) / 50);
    c.fill(0, 0, w, edge, kBlack);  // the frame
    c.fill(0, h - edge, w, h, kBlack);
    c.fill(0, 0, edge, h, kBlack);
    c.fill(w - edge, 0, w, h, kBlack);

    constexpr Rgb kBars[] = {kWhite,        {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                             {255, 0, 255}, {255, 0, 0},   {0, 0, 255},   kBlack};
    // Bars start 2·edge in from each side. Because x0 and x1 both use the same integer division,
    // each bar ends exactly where the next begins. With w = 850 and edge = 17, inner is 782, bar 0
    // covers 34 to 131 and bar 1 covers 131 to 229.
    const std::int64_t inner = w - 4 * edge;
    for (std::int64_t i = 0; i < 8; ++i) {
        const std::int64_t x0 = 2 * edge + inner * i / 8, x1 = 2 * edge + inner * (i + 1) / 8;
        c.fill(x0, h * 5 / 100, x1, h * 13 / 100, kBars[i]);
        // The grey wedge steps from 255 at i = 0 down to 0 at i = 7; at i = 1 it is 255 − 36 =
        // 219.
        const auto grey = static_cast<std::uint8_t>(255 - i * 255 / 7);
        c.fill(x0, h * 14 / 100, x1, h * 20 / 100, {grey, grey, grey});
    }

    // The page number and the side, as large as the page allows.
    std::string text = std::to_string(page);
    // Two extra slots are counted: one blank as a gap and one for the side letter.
    const std::size_t glyphs = text.size() + 2;
    // Each glyph takes 6 cells of width (5 columns and a gap), and the text is limited in height
    // to a fifth of the page over 7 rows. For page 12 on 850 × 1100, min(782 / 24, 1100 / 5 / 7) =
    // min(32, 31) = 31.
    const std::int64_t cell =
        std::max<std::int64_t>(1, std::min(inner / (6 * static_cast<std::int64_t>(glyphs)), h / 5 / 7));
    // Centres the text block; with cell 31 and 4 slots, x = (850 − 744) / 2 = 53.
    std::int64_t x = (w - cell * 6 * static_cast<std::int64_t>(glyphs)) / 2;
    const std::int64_t y = h * 28 / 100;
    for (char d : text) {
        // std::to_string of an unsigned value yields only digits, so d − '0' stays within glyphs
        // 0–9.
        c.glyph(static_cast<std::size_t>(d - '0'), x, y, cell, kBlack);
        x += 6 * cell;
    }
    // The letter is drawn one slot past the digits, leaving a blank glyph as a gap. Glyph 11 is
    // drawn for the back side and 10 for the front, each in its own colour.
    c.glyph(back ? 11 : 10, x + 6 * cell, y, cell, back ? Rgb{0, 0, 160} : Rgb{160, 0, 0});

    const double r = static_cast<double>(std::min(w, h)) / 10;
    c.disc(static_cast<double>(w) * 0.28, static_cast<double>(h) * 0.75, r, {220, 30, 30});
    c.fill(w * 55 / 100, h * 68 / 100, w * 80 / 100, h * 84 / 100, {30, 60, 200});
    // Every step is w/12 wide, and step i rises i·edge above the 88 % line, so step heights grow
    // from edge to 8·edge.
    for (std::int64_t i = 0; i < 8; ++i)  // a staircase: steps of a known size
        c.fill(w * 15 / 100 + i * w / 12, h * 88 / 100 - i * edge, w * 15 / 100 + (i + 1) * w / 12,
               h * 88 / 100 + edge, {0, 130, 0});
    return p;
}

std::vector<std::uint8_t> scanLines(const Picture& p, ImageKind kind, std::uint32_t bytesPerLine) {
    // The buffer is zero-filled, so any padding past the picture's width stays 0, and line-art
    // bits only ever need to be ORed in.
    std::vector<std::uint8_t> out(std::size_t{bytesPerLine} * p.height, 0);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        const std::uint8_t* src = &p.rgb[std::size_t{y} * p.width * 3];
        std::uint8_t* line = &out[std::size_t{y} * bytesPerLine];
        switch (kind) {
            case ImageKind::Colour:
                // Copies as much of the row as fits: if bytesPerLine is shorter than width·3, the
                // row is cut off.
                std::copy_n(src, std::min<std::size_t>(std::size_t{p.width} * 3, bytesPerLine), line);
                break;
            case ImageKind::Gray:
                // One byte per pixel; pixels beyond bytesPerLine are dropped.
                for (std::uint32_t x = 0; x < p.width && x < bytesPerLine; ++x)
                    line[x] = luminance(src[3 * x], src[3 * x + 1], src[3 * x + 2]);
                break;
            // Pixel x goes into byte x / 8 at bit 7 − x % 8, so with bit 7 the leftmost, pixel 9
            // is bit 6 of byte 1.
            case ImageKind::LineArt:
                // Black is zero, as the driver describes every mode: a light pixel sets its bit.
                for (std::uint32_t x = 0; x < p.width && x / 8 < bytesPerLine; ++x)
                    if (luminance(src[3 * x], src[3 * x + 1], src[3 * x + 2]) >= 128)
                        line[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
                break;
        }
    }
    return out;
}

}  // namespace sim
