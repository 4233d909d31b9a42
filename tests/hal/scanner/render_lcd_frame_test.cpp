// The exported frame: header and palette bytes, pixel rows, icons, and the simulator's reading of it.
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "hal/scanner/lcd_frame_bitmap.h"
#include "hal/scanner/render_lcd.h"
#include "sim/lcd_pages.h"
#include "tests/testing/temp_prefix.h"

namespace {

using plat::BYTE;

// An English renderer in a fresh prefix, and its frame as the pages export it.
class RenderLcdFrame : public testing::Test {
  protected:
    std::vector<BYTE> frame(bool flip = false) {
        std::vector<BYTE> out(kLcdFrameSize, 0xEE);
        EXPECT_TRUE(renderer_.GetBitmapFile(out, 1024, 1, flip));
        return out;
    }

    kdx::testing::TempPrefix prefix_;
    CRenderLCD renderer_{128, 64, 2};
};

TEST_F(RenderLcdFrame, EmptyTextIsAWhiteFrameWithTheScannersHeader) {
    plat::LONG widest = 0;
    ASSERT_TRUE(renderer_.RenderText(u"", true, widest, 0));
    ASSERT_TRUE(renderer_.RenderText(u"", false, widest, 0));
    EXPECT_EQ(widest, 0);
    const std::vector<BYTE> bytes = frame();
    const std::vector<BYTE> header = {
        'B',  'M',  0x3E, 0x04, 0,    0,    0, 0, 0,    0,    0x3E, 0, 0, 0,  // "BM", 1086, reserved, 62
        40,   0,    0,    0,    128,  0,    0, 0, 64,   0,    0,    0,        // 40, 128, 64
        1,    0,    1,    0,    0,    0,    0, 0, 0x00, 0x04, 0,    0,  // planes, bits, compression, 1024
        0x25, 0x2E, 0,    0,    0x25, 0x2E, 0, 0,                       // 11813 pixels per metre twice
        2,    0,    0,    0,    2,    0,    0, 0,                       // colours used and important
        0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0, 0};                      // white, black
    EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + 62), header);
    EXPECT_TRUE(std::all_of(bytes.begin() + 62, bytes.end(), [](BYTE b) { return b == 0xFF; }));
}

TEST_F(RenderLcdFrame, RenderedFrameDecodesInTheSimulatorToTheRenderersPixels) {
    plat::LONG widest = 0;
    renderer_.RenderText(u"\\bCounters\\b\nTotal\\r12345\\r", true, widest, 0);
    renderer_.RenderText(u"\\bCounters\\b\nTotal\\r12345\\r", false, widest, 0);
    const std::vector<BYTE> bytes = frame();
    const auto seen = sim::decodeLcdFrame(bytes);
    ASSERT_TRUE(seen);
    const auto own = ReadLcdFrame(bytes);
    ASSERT_TRUE(own);
    int ink = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x) {
            ASSERT_EQ((*seen)[y][x], own->ink(x, y)) << x << "," << y;
            ink += own->ink(x, y);
        }
    EXPECT_GT(ink, 100);
    // Flipped, the same rows come top-down.
    const std::vector<BYTE> flipped = frame(true);
    for (int row = 0; row < 64; ++row)
        EXPECT_TRUE(std::equal(bytes.begin() + 62 + row * 16, bytes.begin() + 62 + row * 16 + 16,
                               flipped.begin() + 62 + (63 - row) * 16))
            << row;
}

TEST_F(RenderLcdFrame, IconInksItsBlackPixelsAndLeavesItsWhiteOnes) {
    // A 32 x 8 icon, rows bottom first: the bottom row is black on the left half, the top row all black,
    // the others white.
    std::vector<BYTE> icon(4 * 8, 0xFF);
    icon[0] = icon[1] = 0x00;
    std::fill(icon.begin() + 28, icon.end(), BYTE{0x00});
    plat::LONG widest = 0;
    renderer_.RenderText(u"", false, widest, 0);
    renderer_.DrawIcon(icon, 96, 53, 32, 8);
    renderer_.DrawIcon(std::span(icon).first(31), 0, 0, 32, 8);  // too few bytes: nothing
    const auto picture = ReadLcdFrame(frame());
    ASSERT_TRUE(picture);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x) {
            const bool top = y == 53 && x >= 96;
            const bool bottom = y == 60 && x >= 96 && x < 112;
            ASSERT_EQ(picture->ink(x, y), top || bottom) << x << "," << y;
        }
}

TEST_F(RenderLcdFrame, PixelAreaBoundsAndAlignmentAreKept) {
    renderer_.DrawIcon(std::vector<BYTE>(16, 0x00), 0, 63, 128, 1);  // the bottom row all ink
    struct Case {
        plat::DWORD size, alignment;
        std::size_t written;  // pixel bytes changed
    };
    const Case cases[] = {{512, 1, 512}, {1024, 1, 1024}, {100, 32, 100}, {1024, 32, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " / " << c.alignment);
        std::vector<BYTE> out(kLcdFrameSize + 10, 0xEE);
        ASSERT_TRUE(renderer_.GetBitmapFile(out, c.size, c.alignment, false));
        const auto end = out.begin() + 62 + static_cast<std::ptrdiff_t>(c.written);
        EXPECT_TRUE(std::all_of(end, out.end(), [](BYTE b) { return b == 0xEE; }));
        EXPECT_EQ(out[62], 0x00);  // the bottom row comes first
        EXPECT_EQ(out[62 + 15], 0x00);
        if (c.alignment == 32) {
            EXPECT_EQ(out[62 + 16], 0x00);  // padding of the first row
            EXPECT_EQ(out[62 + 32], 0xFF);  // the second row
        }
    }
    std::vector<BYTE> small(kLcdFrameSize - 1, 0xEE);
    EXPECT_FALSE(renderer_.GetBitmapFile(small, 1024, 1, false));
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](BYTE b) { return b == 0xEE; }));
}

TEST(LcdFrameBitmap, ReadingRefusesAnythingButTheScannersForm) {
    std::vector<BYTE> good(kLcdFrameSize, 0xFF);
    WriteLcdFrameHeader(std::span(good).first<kLcdFrameHeaderSize>(), 128, 64);
    EXPECT_TRUE(ReadLcdFrame(good));
    for (std::size_t at : {0u, 2u, 18u, 22u, 28u, 54u, 61u}) {
        SCOPED_TRACE(at);
        std::vector<BYTE> bad = good;
        bad[at] ^= 1;
        EXPECT_FALSE(ReadLcdFrame(bad));
    }
    EXPECT_FALSE(ReadLcdFrame(std::span(good).first(kLcdFrameSize - 1)));
}

}  // namespace
