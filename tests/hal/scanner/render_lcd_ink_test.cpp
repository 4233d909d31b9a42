// Every page of every page language drawn with the real fonts keeps all of its ink: each line drawn alone
// into the frame has as much ink as drawn into a picture with room on every side, and no line's ink falls
// on another's. Characters placed past the right edge (lines wider than the frame, which scroll) are left
// out, as clipping them is what the frame is for.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "hal/scanner/lcd_font.h"
#include "hal/scanner/lcd_frame_bitmap.h"
#include "hal/scanner/lcd_page_tables.h"
#include "hal/scanner/lcd_page_text.h"
#include "hal/scanner/render_lcd.h"
#include "platform/base/utf.h"
#include "platform/graphics/png_file.h"
#include "tests/testing/temp_prefix.h"

namespace {

using plat::LONG;

// Languages run from 0 to 10; PagesOf gives languages 8 and up names in their own letters and the
// others accented Latin names, so both kinds of glyph are checked.
constexpr int kLanguageCount = 11;
// Room left on each side of the unclipped picture: ink reaching up to 24 pixels past a frame edge
// still counts there, so ink cut off by the frame shows as a smaller framed count.
constexpr int kMargin = 24;

// One Draw call as the renderer made it, kept so the same characters can be drawn again at other
// places.
struct Drawn {
    LONG x;
    LONG y;
    LONG advance;
    std::u16string text;
    plat::LOGFONTW font;
};

// The platform's fonts, with every character drawn kept.
class RecordingFont final : public ILcdFont {
  public:
    explicit RecordingFont(std::shared_ptr<std::vector<Drawn>> drawn) : drawn_(std::move(drawn)) {}
    // The font is remembered so that each later Draw records the font it was drawn with.
    bool Select(plat::HDC hDC, const plat::LOGFONTW& font) override {
        font_ = font;
        return font_impl_.Select(hDC, font);
    }
    plat::SIZE Extent(plat::HDC hDC, std::u16string_view text) override {
        return font_impl_.Extent(hDC, text);
    }
    void Draw(plat::HDC hDC, LONG x, LONG y, std::u16string_view text) override {
        // The advance is measured with the font just selected, before drawing; the test uses x
        // plus advance to leave out characters running past the right edge.
        drawn_->push_back({x, y, font_impl_.Extent(hDC, text).cx, std::u16string(text), font_});
        font_impl_.Draw(hDC, x, y, text);
    }
    void Release(plat::HDC hDC) override { font_impl_.Release(hDC); }
    std::optional<LcdFaceMetrics> Metrics(plat::HDC hDC) override { return font_impl_.Metrics(hDC); }

  private:
    CGdiLcdFont font_impl_;
    // Shared with the test, so the records outlive the renderer that owns this font.
    std::shared_ptr<std::vector<Drawn>> drawn_;
    // Empty until the first Select; each Draw records whatever was selected last.
    plat::LOGFONTW font_{};
};

// The ink of the characters drawn again into a white picture of width x height, moved by (dx, dy).
int InkOf(const std::vector<const Drawn*>& drawn, int width, int height, int dx, int dy,
          std::vector<bool>* pixels = nullptr) {
    const plat::HDC dc = plat::CreateCompatibleDC(nullptr);
    const plat::HBITMAP bitmap = plat::CreateCompatibleBitmap(dc, width, height);
    plat::SelectObject(dc, bitmap);
    // The picture starts white so every clear bit read back is ink; transparent mode keeps each
    // character's background from whitening ink already drawn, which would hide lines drawing over
    // each other.
    plat::PatBlt(dc, 0, 0, width, height, plat::WHITENESS);
    plat::SetBkMode(dc, plat::TRANSPARENT);
    CGdiLcdFont font;
    // Each record may carry its own font, so a font is selected and released around every
    // character.
    for (const Drawn* d : drawn) {
        font.Select(dc, d->font);
        font.Draw(dc, d->x + dx, d->y + dy, d->text);
        font.Release(dc);
    }
    plat::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(plat::BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height asks for rows top-down, so row y of bits is row y of the picture.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 1;
    info.bmiHeader.biCompression = plat::BI_RGB;
    // One-bit rows are padded to whole 32-bit words: 128 pixels take 16 bytes, and 176 pixels (128
    // plus both margins) take 22 bytes rounded up to 24.
    const std::size_t stride = (static_cast<std::size_t>(width) + 31) / 32 * 4;
    std::vector<plat::BYTE> bits(stride * static_cast<std::size_t>(height));
    const int read = plat::GetDIBits(dc, bitmap, 0, static_cast<plat::UINT>(height), bits.data(), &info,
                                     plat::DIB_RGB_COLORS);
    // The pixels are already copied into bits, so the DC and bitmap can go before they are
    // counted.
    plat::DeleteDC(dc);
    plat::DeleteObject(bitmap);
    EXPECT_EQ(read, height);
    int ink = 0;
    if (pixels) pixels->assign(static_cast<std::size_t>(width) * height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((bits[y * stride + x / 8] & (0x80 >> (x % 8))) == 0) {
                ++ink;
                if (pixels) (*pixels)[static_cast<std::size_t>(y) * width + x] = true;
            }
    return ink;
}

struct Page {
    std::string what;
    std::u16string text;
};

// Seven pages for the language, the last two the same profile page with English names and with
// names in the language's letters.
std::vector<Page> PagesOf(int language) {
    const LcdPageTexts& texts = LcdTexts(language);
    // Large counter values make long digit runs on the counter pages.
    const LcdCounters counters{123456789, 2345678, 3456789, 4567890};
    const LcdCounterMaximums maximums{1, 1, 1};
    const LcdProfile profile{.Name = u"Quality jobs",
                             .Transfer = 0x10008,
                             .Link = u"Send to {Gallery}",
                             .ScanName = u"Daily pages",
                             .ColourMode = 3,
                             .Width = 8500,
                             .Height = 11000};
    // The copy also has width 1 and AutoSize alternating by language, so both AutoSize settings
    // are drawn.
    LcdProfile local = profile;
    // The caption height leaves no room above capitals' accents; small letters' accents fit.
    local.Name = language >= 8 ? u"扫描스캔" : u"Sürüm ağış";
    local.ScanName = language >= 8 ? u"每日페이지" : u"Çağrı Şüphe";
    local.Width = 1;
    local.AutoSize = language % 2 == 0;
    const bool cjk = language >= 8;
    return {
        {"TWAIN ready", std::u16string(texts.TwainReady)},
        {"counters", CountersPageText(language, counters)},
        {"counters blinking", CountersPageText(language, counters, &maximums)},
        {"scanner details", DetailsPageText(language, u"1.23.4567", u"ABCDEFG1234567")},
        {"software versions", SoftwarePageText(language, u"1.0.12.3", u"4.2.1", texts.NotInstalled)},
        {"profile", ProfilePageText(language, profile, cjk)},
        {"profile in the language's letters", ProfilePageText(language, local, cjk)},
    };
}

// The lines of a text that hold something besides spaces, as the renderer splits them.
int LinesWithText(std::u16string_view text) {
    int lines = 0;
    bool inked = false;
    // A backslash starts an escape: \n ends the line, the toggles b, i, u, s, c and r draw
    // nothing, and any other escaped character is drawn and marks the line. For
    // "\bCounters\b\nTotal\r12345\r" the count is 2; an empty line between two others adds
    // nothing.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size()) {
            if (text[++i] != u'n') {
                inked = inked || std::u16string_view(u"biuscr").find(text[i]) == std::u16string_view::npos;
                continue;
            }
        } else if (text[i] != u'\n') {
            inked = inked || (text[i] != u' ' && text[i] != u'\t');
            continue;
        }
        // The bool adds 1 only if the line just ended had ink.
        lines += inked;
        inked = false;
    }
    // The last line has no line end of its own to count it.
    return lines + inked;
}

class RenderLcdInk : public testing::Test {
  protected:
    kdx::testing::TempPrefix prefix_;
};

TEST_F(RenderLcdInk, EveryPageOfEveryLanguageKeepsAllItsInk) {
    for (int language = 0; language < kLanguageCount; ++language) {
        for (const Page& page : PagesOf(language)) {
            SCOPED_TRACE("language " + std::to_string(language) + ", " + page.what + ": " +
                         plat::toUtf8(page.text));
            auto drawn = std::make_shared<std::vector<Drawn>>();
            CRenderLCD renderer(kLcdFrameWidth, kLcdFrameHeight, language,
                                std::make_unique<RecordingFont>(drawn));
            LONG widest = 0;
            renderer.RenderText(page.text, true, widest, 0);
            EXPECT_TRUE(renderer.RenderText(page.text, false, widest, 0)) << "the last line fell off";

            std::map<LONG, std::vector<const Drawn*>> lines;  // by pen y
            for (const Drawn& d : *drawn)
                if (d.x >= 0 && d.x + d.advance <= kLcdFrameWidth) lines[d.y].push_back(&d);
            // Every line with ink must keep at least one character wholly inside the frame, or its
            // pen y would be missing from lines.
            EXPECT_EQ(static_cast<int>(lines.size()), LinesWithText(page.text));

            std::vector<const Drawn*> all;
            int sum = 0;
            for (const auto& [y, line] : lines) {
                // framed is the line where the renderer put it; whole is the same line moved 24
                // pixels right and down into a picture 48 pixels larger each way, so nothing near
                // the frame is cut. Equal counts mean the frame cut no ink.
                const int framed = InkOf(line, kLcdFrameWidth, kLcdFrameHeight, 0, 0);
                const int whole = InkOf(line, kLcdFrameWidth + 2 * kMargin, kLcdFrameHeight + 2 * kMargin,
                                        kMargin, kMargin);
                EXPECT_GT(whole, 0) << "line at y " << y;
                EXPECT_EQ(framed, whole) << "line at y " << y << " loses ink at the frame's edges";
                sum += framed;
                all.insert(all.end(), line.begin(), line.end());
            }
            // Drawn together, overlapping pixels count once, so the total falls short of the sum
            // exactly when two lines' ink meets.
            EXPECT_EQ(InkOf(all, kLcdFrameWidth, kLcdFrameHeight, 0, 0), sum) << "lines draw over each other";
        }
    }
}

}  // namespace
