// The real fonts: FreeType and fontconfig with the Debian font packages, and the private font files.
#include <gtest/gtest.h>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>
#include "hal/scanner/lcd_frame_bitmap.h"
#include "hal/scanner/lcd_page_tables.h"
#include "hal/scanner/lcd_page_text.h"
#include "hal/scanner/render_lcd.h"
#include "platform/graphics/font_resolver.h"
#include "platform/graphics/png_file.h"
#include "tests/testing/temp_prefix.h"

namespace {

using plat::LONG;

constexpr int kEnglish = 2, kKorean = 8, kSimplifiedChinese = 9;

// Five lines. "Counters" is wrapped in the bold mark that the width test shows widens text, and
// each number sits between \r marks, whose right-edge end the fit test checks.
const char16_t* const kCountersPage =
    u"\\bCounters\\b\nTotal\\r123456\\r\nClean\\r2345\\r\nRoller\\r3456\\r\nPad\\r42\\r";

// Runs RenderText twice over the same text, first with true and then with false, and passes both
// calls the same measured width. The 128×64 frame is read only after the second pass.
std::vector<plat::BYTE> renderFrame(std::u16string_view text, int language, LONG* widest = nullptr) {
    CRenderLCD renderer(128, 64, language);
    LONG measured = 0;
    renderer.RenderText(text, true, measured, 0);
    renderer.RenderText(text, false, measured, 0);
    if (widest) *widest = measured;
    std::vector<plat::BYTE> frame(kLcdFrameSize);
    EXPECT_TRUE(renderer.GetBitmapFile(frame, 1024, 1, false));
    return frame;
}

// If the frame cannot be decoded, the test fails and an empty 128×64 bitmap is returned, so the
// ink checks that follow still run.
plat::MonoBitmap picture(std::u16string_view text, int language) {
    auto read = ReadLcdFrame(renderFrame(text, language));
    EXPECT_TRUE(read);
    return read ? *read : plat::MonoBitmap(128, 64);
}

// Counts inked pixels across the full width in rows top to bottom-1; for example, (44, 64) covers
// the last of five lines.
int inkInRows(const plat::MonoBitmap& p, int top, int bottom) {
    int ink = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < p.width(); ++x)
            ink += p.ink(x, y);
    return ink;
}

class RenderLcdFonts : public testing::Test {
  protected:
    kdx::testing::TempPrefix prefix_;
};

TEST_F(RenderLcdFonts, RendersTheSameBytesTwiceAndBoldIsWider) {
    // The same text and language must give the same bytes each time. The bold mark must widen the
    // measured width of the same words.
    EXPECT_EQ(renderFrame(kCountersPage, kEnglish), renderFrame(kCountersPage, kEnglish));
    LONG regular = 0, bold = 0;
    renderFrame(u"Scanner details", kEnglish, &regular);
    renderFrame(u"\\bScanner details", kEnglish, &bold);
    EXPECT_GT(regular, 50);
    EXPECT_GT(bold, regular);
}

TEST_F(RenderLcdFonts, FiveLineCountersPageFitsTheFrame) {
    // English lines start at y = -2, 10, 22, 34 and 46: Carlito's letters reach 10 rows above the
    // baseline of its 15-row cell, and the row's gap of 3 holds.
    const plat::MonoBitmap page = picture(kCountersPage, kEnglish);
    // Rows 44 to 63 take the fifth line, which starts at 46, so ink there shows it was drawn
    // inside the frame.
    EXPECT_GT(inkInRows(page, 44, 64), 20);
    EXPECT_EQ(inkInRows(page, 60, 64), 0);  // "Pad" and its number have no descenders
    // The numbers end at the right edge.
    int rightmost = -1;
    // Rows 8 to 19 span the second line, which starts at 10, and its number's last ink must reach
    // column 124 of 0 to 127.
    for (int y = 8; y < 20; ++y)
        for (int x = 0; x < 128; ++x)
            if (page.ink(x, y)) rightmost = std::max(rightmost, x);
    EXPECT_GE(rightmost, 124);
}

// The copied file resolves in place of the system copy only while some English renderer is alive.
// Destroying one English renderer, or a renderer of another row, keeps it; the system path returns
// once the last English renderer is gone.
TEST_F(RenderLcdFonts, PrivateFontFileStaysWhileAnotherObjectUsesIt) {
    const std::filesystem::path fonts =
        prefix_.driveC() / "Program Files (x86)" / "Brantomel" / "KDX" / "Fonts";
    std::filesystem::create_directories(fonts);
    // A stand-in font file under the name the English row loads; its family shows whose file is used.
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", fonts / "CALIBRI.TTF");
    const std::string privateCopy = (fonts / "CALIBRI.TTF").string();
    auto resolved = [] { return plat::resolveFontFile(u"DejaVu Sans Mono", plat::FW_NORMAL)->path; };
    {
        // The Korean row's file is absent, and making its renderer must not bring in the English
        // file.
        CRenderLCD korean(128, 64, kKorean);  // loads only its own row's file, which is absent
        EXPECT_NE(resolved(), privateCopy);
    }
    auto first = std::make_unique<CRenderLCD>(128, 64, kEnglish);
    EXPECT_EQ(resolved(), privateCopy);
    {
        CRenderLCD second(128, 64, kEnglish);
        first.reset();
        EXPECT_EQ(resolved(), privateCopy);
        {
            CRenderLCD chinese(128, 64, kSimplifiedChinese);  // removes nothing of the English row
        }
        EXPECT_EQ(resolved(), privateCopy);
    }
    EXPECT_EQ(resolved(), "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
}

TEST_F(RenderLcdFonts, WritesSamplePagesForAPersonToLookAt) {
    struct Sample {
        std::string file;
        int language;
        std::u16string text;
    };
    const Sample samples[] = {
        {"caption-english.png", kEnglish,
         u"\\c\\bKDX\\c\\b\n\n\\bReady to scan\\b\n\\iItalic\\i, \\uunderline\\u, \\sstrike\\s"},
        {"caption-korean.png", kKorean, u"\\c\\b스캐너\\c\n\n\\b스캔 준비 완료\n\\b설치되지\t않음"},
        {"caption-chinese.png", kSimplifiedChinese, u"\\c\\b扫描仪\\c\n\n\\b准备扫描\n\\b软件版本"},
        {"counters-english.png", kEnglish, kCountersPage},
    };
    std::vector<Sample> pages(std::begin(samples), std::end(samples));
    const LcdCounters counters{123456, 2345, 3456, 42};
    // Each language adds its Twain ready text and a counters page built from the same four
    // numbers, so the samples can be compared side by side.
    for (const auto& [name, language] : {std::pair{"english", kEnglish}, std::pair{"korean", kKorean},
                                         std::pair{"chinese", kSimplifiedChinese}}) {
        pages.push_back({std::string("twain-page-") + name + ".png", language,
                         std::u16string(LcdTexts(language).TwainReady)});
        pages.push_back(
            {std::string("counters-page-") + name + ".png", language, CountersPageText(language, counters)});
    }
    const std::filesystem::path folder = KDX_LCD_SAMPLES;
    std::filesystem::create_directories(folder);
    for (const Sample& s : pages) {
        SCOPED_TRACE(s.file);
        const plat::MonoBitmap page = picture(s.text, s.language);
        // More than 100 inked pixels shows the page drew something. writePng must answer 0 for
        // each file written into KDX_LCD_SAMPLES.
        EXPECT_GT(inkInRows(page, 0, 64), 100);
        EXPECT_EQ(plat::writePng(folder / s.file, std::span(&page, 1), 4), 0);
    }
}

}  // namespace
