/*
 * Tests the device context and bitmap functions on monochrome memory bitmaps: pattern and bit
 * blits, reading bits back with GetDIBits, font creation and selection, text measurement, outline
 * metrics, drawing and the process-wide glyph cache. Canvas owns a memory device context with its
 * own selected bitmap and turns the bitmap into rows of characters, so tests compare pictures as
 * strings. Tests that select a font select the previous object back before deleting the font,
 * since an object still selected cannot be deleted. The last tests require the same pictures
 * whether glyphs come from the cache or from freshly opened faces, and from two threads.
 */
#include "platform/graphics/gdi.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include "platform/graphics/glyph_cache.h"

namespace {

using namespace plat;

// A memory device context with a white bitmap of its own, both deleted afterwards.
class Canvas {
  public:
    // dc_ is set before bitmap_ because the members are declared in that order, and the bitmap is
    // made compatible with that device context.
    Canvas(int width, int height)
        : dc_(CreateCompatibleDC(nullptr)), bitmap_(CreateCompatibleBitmap(dc_, width, height)) {
        SelectObject(dc_, bitmap_);
    }
    // The device context goes first, which lets go of the selected bitmap so that DeleteObject can
    // succeed.
    ~Canvas() {
        EXPECT_TRUE(DeleteDC(dc_));
        EXPECT_TRUE(DeleteObject(bitmap_));
    }
    HDC dc() const { return dc_; }
    HBITMAP bitmap() const { return bitmap_; }

    // The rows top-down, one string per row, '#' for ink.
    std::vector<std::string> rows(int width, int height) const {
        BITMAPINFO info{};
        // A negative height asks for top-down rows; one plane, one bit per pixel, no compression.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
        // Each row is padded to a multiple of 4 bytes: width 10 gives (10 + 31) / 32 × 4 = 4
        // bytes, width 40 gives 8.
        const int stride = (width + 31) / 32 * 4;
        std::vector<BYTE> bits(static_cast<std::size_t>(stride * height));
        EXPECT_EQ(GetDIBits(dc_, bitmap_, 0, static_cast<UINT>(height), bits.data(), &info, DIB_RGB_COLORS),
                  height);
        std::vector<std::string> out;
        for (int y = 0; y < height; ++y) {
            std::string row;
            // A set bit is white and shows as '.', a clear bit is ink and shows as '#'; x / 8
            // picks the byte and 0x80 >> (x % 8) the bit, so the leftmost pixel is the high bit.
            for (int x = 0; x < width; ++x)
                row += bits[static_cast<std::size_t>(y * stride + x / 8)] & (0x80 >> (x % 8)) ? '.' : '#';
            out.push_back(row);
        }
        return out;
    }

    int inkCount(int width, int height) const {
        int count = 0;
        for (const std::string& row : rows(width, height))
            for (char c : row)
                count += c == '#';
        return count;
    }

  private:
    HDC dc_;
    HBITMAP bitmap_;
};

LOGFONTW font(const char16_t* face, LONG height, LONG weight = FW_NORMAL) {
    LOGFONTW f{};
    f.lfHeight = height;
    f.lfWeight = weight;
    // Copies the name without its terminator; the zeroed structure supplies the closing zero, so a
    // name must leave at least one character of lfFaceName free.
    std::memcpy(f.lfFaceName, face, std::char_traits<char16_t>::length(face) * sizeof(char16_t));
    return f;
}

SIZE extent(HDC dc, const LOGFONTW& description, std::u16string_view text) {
    const HFONT f = CreateFontIndirectW(&description);
    // The font is selected only for the measurement, and the previous object goes back before the
    // font is deleted.
    const HGDIOBJ previous = SelectObject(dc, f);
    // Starting at -1 makes a call that fails without writing the size visible in the result.
    SIZE size{-1, -1};
    EXPECT_TRUE(GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size));
    SelectObject(dc, previous);
    EXPECT_TRUE(DeleteObject(f));
    return size;
}

TEST(Gdi, DibitsAreBottomUpRowsPaddedToFourBytesWithOneForWhite) {
    Canvas canvas(10, 3);
    ASSERT_TRUE(PatBlt(canvas.dc(), 0, 0, 1, 1, BLACKNESS));   // top-left
    // Rectangles reaching outside are clipped: this one inks only x = 9 on the bottom row, and the
    // next, from x = -4 with width 5, inks only x = 0 on the middle row.
    ASSERT_TRUE(PatBlt(canvas.dc(), 9, 2, 5, 5, BLACKNESS));   // bottom-right, partly outside
    ASSERT_TRUE(PatBlt(canvas.dc(), -4, 1, 5, 1, BLACKNESS));  // starts left of the bitmap
    BITMAPINFO info{};
    // A positive height asks for bottom-up rows, so the first 4 bytes hold the picture's last row.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 10, 3, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
    // Filling with 0xAA makes any padding left untouched show in the comparison.
    std::vector<BYTE> bits(12, 0xAA);
    ASSERT_EQ(GetDIBits(canvas.dc(), canvas.bitmap(), 0, 3, bits.data(), &info, DIB_RGB_COLORS), 3);
    // Bits past the width and bytes past the row are 0.
    const std::vector<BYTE> expected = {0xFF, 0x80, 0, 0,   // bottom row: x = 9 inked
                                        0x7F, 0xC0, 0, 0,   // middle row: x = 0
                                        0x7F, 0xC0, 0, 0};  // top row: x = 0
    EXPECT_EQ(bits, expected);
    // The size is 3 rows of 4 bytes, 12.
    EXPECT_EQ(info.bmiHeader.biSizeImage, 12u);
    EXPECT_EQ(info.bmiColors[0].rgbRed, 0);
    // The colour table comes back with entry 0 black and entry 1 white.
    EXPECT_EQ(info.bmiColors[1].rgbRed, 0xFF);

    info.bmiHeader.biWidth = 11;  // not the bitmap's size
    // A width that does not match the bitmap makes GetDIBits copy no rows.
    EXPECT_EQ(GetDIBits(canvas.dc(), canvas.bitmap(), 0, 3, bits.data(), &info, DIB_RGB_COLORS), 0);
}

TEST(Gdi, AndBlitInksBlackSourcePixelsAndKeepsTheRest) {
    Canvas canvas(4, 2);
    ASSERT_TRUE(PatBlt(canvas.dc(), 3, 0, 1, 2, BLACKNESS));
    const BYTE icon[] = {0x5F, 0x00, 0xAF, 0x00};  // rows top-down, padded to 2 bytes: .#.# then #.#.
    const HBITMAP image = CreateBitmap(4, 2, 1, 1, icon);
    const HDC source = CreateCompatibleDC(canvas.dc());
    ASSERT_NE(SelectObject(source, image), nullptr);
    // SRCAND leaves a destination pixel white only where the source bit is white too, so the
    // source's clear bits ink the white canvas while x = 3, already black, stays black.
    ASSERT_TRUE(BitBlt(canvas.dc(), 0, 0, 4, 2, source, 0, 0, SRCAND));
    EXPECT_EQ(canvas.rows(4, 2), (std::vector<std::string>{"#.##", ".#.#"}));
    // The image is still selected into source, so it cannot be deleted until source is.
    EXPECT_FALSE(DeleteObject(image));  // still selected
    EXPECT_TRUE(DeleteDC(source));
    EXPECT_TRUE(DeleteObject(image));
}

TEST(Gdi, BadHandlesAndArgumentsFailWithoutHarm) {
    Canvas canvas(8, 8);
    int notAnObject = 0;
    // The address of a plain int is a handle no function made, so each call that takes it must
    // refuse it.
    const HDC bogusDc = reinterpret_cast<HDC>(&notAnObject);
    SIZE size{};
    EXPECT_EQ(CreateCompatibleDC(bogusDc), nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(bogusDc, 8, 8), nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(canvas.dc(), 0, 8), nullptr);
    EXPECT_EQ(CreateBitmap(8, 8, 1, 8, nullptr), nullptr);
    EXPECT_EQ(SelectObject(canvas.dc(), &notAnObject), nullptr);
    EXPECT_EQ(SelectObject(bogusDc, canvas.bitmap()), nullptr);
    EXPECT_FALSE(DeleteObject(&notAnObject));
    EXPECT_FALSE(DeleteObject(canvas.bitmap()));  // selected into the canvas
    EXPECT_FALSE(DeleteDC(bogusDc));
    EXPECT_FALSE(PatBlt(bogusDc, 0, 0, 1, 1, WHITENESS));
    // SRCAND needs a source, so PatBlt refuses it.
    EXPECT_FALSE(PatBlt(canvas.dc(), 0, 0, 1, 1, SRCAND));
    EXPECT_FALSE(TextOutW(bogusDc, 0, 0, u"a", 1));
    EXPECT_FALSE(TextOutW(canvas.dc(), 0, 0, nullptr, 1));
    EXPECT_FALSE(GetTextExtentPoint32W(canvas.dc(), u"a", -1, &size));
    EXPECT_FALSE(GetTextExtentPoint32W(canvas.dc(), u"a", 1, nullptr));
    EXPECT_EQ(CreateFontIndirectW(nullptr), nullptr);
    // A mapping mode other than MM_TEXT is refused with 0; MM_TEXT is accepted and the previous
    // mode returned.
    EXPECT_EQ(SetMapMode(canvas.dc(), 2), 0);
    EXPECT_EQ(SetMapMode(canvas.dc(), MM_TEXT), MM_TEXT);
    // The previous mode OPAQUE comes back, and an unknown mode 7 is refused with 0.
    EXPECT_EQ(SetBkMode(canvas.dc(), TRANSPARENT), OPAQUE);
    EXPECT_EQ(SetBkMode(canvas.dc(), 7), 0);
    // None of the failed calls drew anything.
    EXPECT_EQ(canvas.inkCount(8, 8), 0);

    Canvas other(8, 8);  // a bitmap lives in one device context at a time
    EXPECT_EQ(SelectObject(other.dc(), canvas.bitmap()), nullptr);
}

TEST(Gdi, CellIsTheWinAscentPlusDescentScaledToTheEmHeight) {
    Canvas canvas(8, 8);
    // Carlito keeps Calibri's metrics: 2048 units per em, win ascent 1950, win descent 550.
    EXPECT_EQ(extent(canvas.dc(), font(u"Calibri", -13), u"").cy, 15);  // 12.38 + 3.49
    EXPECT_EQ(extent(canvas.dc(), font(u"Calibri", -16), u"").cy, 19);  // 15.23 + 4.30
    EXPECT_EQ(extent(canvas.dc(), font(u"Calibri", 19), u"").cy, 19);   // a positive height is the cell
    const SIZE regular = extent(canvas.dc(), font(u"Calibri", -13), u"Counters");
    const SIZE bold = extent(canvas.dc(), font(u"Calibri", -13, FW_BOLD), u"Counters");
    EXPECT_GT(bold.cx, regular.cx);
    // No kerning: the whole is the sum of its characters.
    LONG sum = 0;
    for (char16_t c : std::u16string_view(u"AVAWAY"))
        sum += extent(canvas.dc(), font(u"Calibri", -13), std::u16string_view(&c, 1)).cx;
    // Each character is measured alone and the widths summed; the whole string must measure the
    // same, which holds only if pairs such as AV are never drawn closer.
    EXPECT_EQ(extent(canvas.dc(), font(u"Calibri", -13), u"AVAWAY").cx, sum);
    // A surrogate pair is one character, measured once.
    const LONG pair = extent(canvas.dc(), font(u"DejaVu Sans", -13), u"\U0001D400").cx;
    // Two copies of the character measure twice one copy, so each surrogate pair counts as one
    // character.
    EXPECT_EQ(extent(canvas.dc(), font(u"DejaVu Sans", -13), u"\U0001D400\U0001D400").cx, 2 * pair);
}

TEST(Gdi, OutlineMetricsAndFaceTellTheSubstituteDrawnAndHowFarItsLettersReach) {
    struct Case {
        const char16_t* face;
        LONG height;
        std::u16string drawn;
        LONG cell, ascent, internalLeading;
        int letterAscent, letterDescent;  // the typographic ascender and descender, rounded outwards
    };
    // Internal leading is the cell less the em height: 15 - 13 = 2, 19 - 16 = 3, 12 - 11 = 1 and
    // 13 - 11 = 2.
    const Case cases[] = {
        {u"Calibri", -13, u"Carlito", 15, 12, 2, 10, -4},           // typo 1536 / -512 of 2048: 9.75, 3.25
        {u"Calibri", -16, u"Carlito", 19, 15, 3, 12, -4},           // 12, 4 exactly
        {u"SimSun", -11, u"AR PL UMing CN", 12, 10, 1, 10, -2},     // typo 900 / -124 of 1024: 9.67, 1.33
        {u"Malgun Gothic", -11, u"NanumGothic", 13, 10, 2, 9, -3},  // typo 800 / -200 of 1000: 8.8, 2.2
    };
    Canvas canvas(8, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height);
        const LOGFONTW description = font(c.face, c.height);
        const HFONT f = CreateFontIndirectW(&description);
        const HGDIOBJ previous = SelectObject(canvas.dc(), f);
        OUTLINETEXTMETRICW metrics{};
        ASSERT_EQ(GetOutlineTextMetricsW(canvas.dc(), sizeof metrics, &metrics), sizeof metrics);
        EXPECT_EQ(metrics.otmSize, sizeof metrics);
        EXPECT_EQ(metrics.otmTextMetrics.tmHeight, c.cell);
        EXPECT_EQ(metrics.otmTextMetrics.tmAscent, c.ascent);
        // The descent is the part of the cell the ascent leaves.
        EXPECT_EQ(metrics.otmTextMetrics.tmDescent, c.cell - c.ascent);
        EXPECT_EQ(metrics.otmTextMetrics.tmInternalLeading, c.internalLeading);
        EXPECT_EQ(metrics.otmTextMetrics.tmExternalLeading, 0);
        EXPECT_EQ(metrics.otmAscent, c.letterAscent);
        EXPECT_EQ(metrics.otmDescent, c.letterDescent);
        char16_t name[LF_FACESIZE];
        // The count includes the closing zero, one more than the name's length.
        ASSERT_EQ(GetTextFaceW(canvas.dc(), LF_FACESIZE, name), static_cast<int>(c.drawn.size() + 1));
        EXPECT_EQ(std::u16string(name), c.drawn);
        SelectObject(canvas.dc(), previous);
        EXPECT_TRUE(DeleteObject(f));
    }
    // A name is cut to the room given, always closed; a short structure or a bad device context gets nothing.
    const LOGFONTW calibri = font(u"Calibri", -13);
    const HFONT f = CreateFontIndirectW(&calibri);
    const HGDIOBJ previous = SelectObject(canvas.dc(), f);
    char16_t shortName[4] = {u'x', u'x', u'x', u'x'};
    // With room for 4 characters the name is cut to 3 plus the zero, and 4 is returned.
    EXPECT_EQ(GetTextFaceW(canvas.dc(), 4, shortName), 4);
    EXPECT_EQ(std::u16string(shortName), u"Car");
    EXPECT_EQ(GetTextFaceW(canvas.dc(), 0, shortName), 0);
    OUTLINETEXTMETRICW metrics{};
    // A size one byte short of the structure gets nothing, so callers must pass the full size.
    EXPECT_EQ(GetOutlineTextMetricsW(canvas.dc(), sizeof metrics - 1, &metrics), 0u);
    int notAnObject = 0;
    EXPECT_EQ(GetOutlineTextMetricsW(reinterpret_cast<HDC>(&notAnObject), sizeof metrics, &metrics), 0u);
    EXPECT_EQ(GetTextFaceW(reinterpret_cast<HDC>(&notAnObject), LF_FACESIZE, shortName), 0);
    SelectObject(canvas.dc(), previous);
    EXPECT_TRUE(DeleteObject(f));
}

TEST(Gdi, TextInksBelowTheCellTopAndIsClippedAtEveryEdge) {
    Canvas canvas(40, 20);
    SetBkMode(canvas.dc(), TRANSPARENT);
    const LOGFONTW description = font(u"Calibri", -13);
    const HFONT f = CreateFontIndirectW(&description);
    ASSERT_NE(SelectObject(canvas.dc(), f), nullptr);
    ASSERT_TRUE(TextOutW(canvas.dc(), 2, 3, u"H", 1));
    const auto rows = canvas.rows(40, 20);
    // Carlito's H stands on the baseline (3 + ascent 12) and reaches up to the cap height.
    EXPECT_EQ(rows[14].substr(0, 12).find('#') != std::string::npos, true);
    EXPECT_EQ(rows[15].find('#'), std::string::npos);
    // The row at the cell top stays empty, since the H reaches only up to the cap height, which
    // lies below it.
    EXPECT_EQ(rows[3].find('#'), std::string::npos);
    // Negative and far-off positions draw what falls inside, and nothing else.
    ASSERT_TRUE(PatBlt(canvas.dc(), 0, 0, 40, 20, WHITENESS));
    EXPECT_TRUE(TextOutW(canvas.dc(), -3, -5, u"WWWW", 4));
    EXPECT_TRUE(TextOutW(canvas.dc(), 35, 15, u"WWWW", 4));
    // Coordinates far outside the bitmap must still succeed and draw nothing.
    EXPECT_TRUE(TextOutW(canvas.dc(), -100000, 100000, u"W", 1));
    EXPECT_GT(canvas.inkCount(40, 20), 0);
    // Selecting a new font deselects f, which is what lets f be deleted below.
    SelectObject(canvas.dc(), CreateFontIndirectW(&description));  // the new one stays with the canvas
    EXPECT_TRUE(DeleteObject(f));
}

// Glyphs and measures are kept for the whole process: text measured first and drawn later, and text drawn
// from what an earlier device context kept, look exactly as when each face is opened afresh.
TEST(Gdi, TextFromKeptGlyphsLooksAsTextFromFreshlyOpenedFaces) {
    struct Style {
        const char16_t* face;
        LONG height;
        LONG weight;
        bool italic;
        bool underline;
    };
    const Style styles[] = {{u"Calibri", -13, FW_NORMAL, false, false},
                            {u"Calibri", -13, FW_BOLD, false, true},
                            {u"Calibri", -16, FW_NORMAL, true, false},
                            {u"Calibri", -16, FW_NORMAL, false, false},
                            {u"Malgun Gothic", -14, FW_BOLD, false, false}};
    constexpr std::u16string_view kText = u"Kg\uC2A4 9%";
    struct Drawn {
        std::vector<std::string> rows;
        std::vector<LONG> widths;
    };
    // With `alone` each style is drawn with nothing kept before it.
    auto drawAll = [&](bool measureFirst, bool alone) {
        Canvas canvas(90, 100);
        SetBkMode(canvas.dc(), TRANSPARENT);
        Drawn drawn;
        int y = 0;
        for (const Style& style : styles) {
            // Clearing the cache before each style keeps anything kept from an earlier style or
            // pass from affecting it.
            if (alone) detail::GlyphCache::instance().clear();
            LOGFONTW description = font(style.face, style.height, style.weight);
            description.lfItalic = style.italic;
            description.lfUnderline = style.underline;
            // In the measuring pass each width comes from measuring before drawing, otherwise from
            // measuring after, so both orders give widths to compare.
            if (measureFirst) drawn.widths.push_back(extent(canvas.dc(), description, kText).cx);
            const HFONT f = CreateFontIndirectW(&description);
            const HGDIOBJ previous = SelectObject(canvas.dc(), f);
            EXPECT_TRUE(TextOutW(canvas.dc(), 1, y, kText.data(), static_cast<int>(kText.size())));
            SIZE size{};
            EXPECT_TRUE(
                GetTextExtentPoint32W(canvas.dc(), kText.data(), static_cast<int>(kText.size()), &size));
            if (!measureFirst) drawn.widths.push_back(size.cx);
            // Each style is drawn one cell below the last, so they do not overlap.
            y += size.cy;
            SelectObject(canvas.dc(), previous);
            DeleteObject(f);
        }
        drawn.rows = canvas.rows(90, 100);
        return drawn;
    };
    // Three passes: each style on an empty cache, then one cache filled by measuring before
    // drawing, then the cache the second pass left behind.
    const Drawn fresh = drawAll(false, true);
    int ink = 0;
    for (const std::string& row : fresh.rows)
        ink += static_cast<int>(std::count(row.begin(), row.end(), '#'));
    // More than 100 ink pixels show the text was drawn, so the equal pictures below cannot both be
    // blank.
    EXPECT_GT(ink, 100);
    detail::GlyphCache::instance().clear();
    const Drawn measuredFirst = drawAll(true, false);
    EXPECT_EQ(measuredFirst.rows, fresh.rows);
    EXPECT_EQ(measuredFirst.widths, fresh.widths);
    const Drawn kept = drawAll(false, false);
    EXPECT_EQ(kept.rows, fresh.rows);
    EXPECT_EQ(kept.widths, fresh.widths);
}

TEST(Gdi, TwoThreadsDrawOnTheirOwnDeviceContextsAlike) {
    auto draw = [](std::vector<std::string>& out) {
        Canvas canvas(60, 20);
        SetBkMode(canvas.dc(), TRANSPARENT);
        for (int i = 0; i < 20; ++i) {
            // Odd passes use one face and even passes the other, with bold on all but every third,
            // so both threads switch faces and weights in the same order.
            const LOGFONTW description =
                font(i % 2 ? u"SimSun" : u"Malgun Gothic", -14, i % 3 ? FW_BOLD : FW_NORMAL);
            const HFONT f = CreateFontIndirectW(&description);
            const HGDIOBJ previous = SelectObject(canvas.dc(), f);
            TextOutW(canvas.dc(), 0, 0, u"\uC2A4\u626B", 2);
            SelectObject(canvas.dc(), previous);
            DeleteObject(f);
        }
        out = canvas.rows(60, 20);
    };
    std::vector<std::string> a, b;
    std::thread first(draw, std::ref(a));
    std::thread second(draw, std::ref(b));
    first.join();
    second.join();
    // Both threads draw the same sequence on their own device contexts, so their pictures must be
    // identical.
    EXPECT_EQ(a, b);
}

}  // namespace
