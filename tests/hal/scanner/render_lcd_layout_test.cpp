// The page layout, measured and drawn with a font of fixed metrics: every character 6 pixels wide (a
// space 3), a cell 2 pixels taller than the em height. A text starts each pass with weight, italic,
// underline and strike-out reset, but keeps the height and the alignment it left, so page texts close
// every \c and \r they open; the texts here do the same.
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "hal/scanner/render_lcd.h"
#include "tests/testing/temp_prefix.h"

namespace {

using plat::LONG;

struct Drawn {
    LONG x;
    LONG y;
    std::u16string text;
    plat::LOGFONTW font;
};

// Shared by the test and each FixedFont it hands to a renderer, so the log survives render()
// replacing the renderer.
struct FontLog {
    std::vector<Drawn> drawn;
    std::vector<plat::LOGFONTW> selected;
    // What the font tells of its face; nothing by default, as a font that cannot tell.
    std::function<std::optional<LcdFaceMetrics>(const plat::LOGFONTW&)> metrics;
};

// Its Select always succeeds and Draw only logs, so every position seen is the renderer's own
// arithmetic on these widths and heights.
class FixedFont final : public ILcdFont {
  public:
    explicit FixedFont(std::shared_ptr<FontLog> log) : log_(std::move(log)) {}
    bool Select(plat::HDC, const plat::LOGFONTW& font) override {
        font_ = font;
        log_->selected.push_back(font);
        return true;
    }
    plat::SIZE Extent(plat::HDC, std::u16string_view text) override {
        LONG width = 0;
        for (char16_t c : text)
            width += c == u' ' ? 3 : (c >= 0xDC00 && c <= 0xDFFF) ? 0 : 6;
        // LOGFONT heights here are negative em heights: -13 gives a cell of 15, -16 one of 18.
        return {width, -font_.lfHeight + 2};
    }
    void Draw(plat::HDC, LONG x, LONG y, std::u16string_view text) override {
        log_->drawn.push_back({x, y, std::u16string(text), font_});
    }
    void Release(plat::HDC) override {}
    std::optional<LcdFaceMetrics> Metrics(plat::HDC) override {
        return log_->metrics ? log_->metrics(font_) : std::nullopt;
    }

  private:
    std::shared_ptr<FontLog> log_;
    plat::LOGFONTW font_{};
};

// Language numbers as the renderer takes them; 8, 9 and 10 get their own faces and heights below,
// the rest the English layout.
constexpr int kEnglish = 2, kKorean = 8, kSimplifiedChinese = 9, kTraditionalChinese = 10;

class RenderLcdLayout : public testing::Test {
  protected:
    // Measures, then draws, as the pages do; answers the draw pass's result.
    bool render(std::u16string_view text, int language = kEnglish, LONG scroll = 0) {
        // A new renderer for every text, since a renderer keeps height and alignment from one text
        // to the next; the log stays shared.
        renderer_ = std::make_unique<CRenderLCD>(128, 64, language, std::make_unique<FixedFont>(log_));
        renderer_->RenderText(text, true, widest_, scroll);
        // Clearing after the measure pass leaves only the draw pass's characters and selected
        // fonts.
        log_->drawn.clear();
        log_->selected.clear();
        return renderer_->RenderText(text, false, drawnWidest_, scroll);
    }
    // The drawn characters as "text@x,y", one entry each.
    std::vector<std::string> placed() const {
        std::vector<std::string> out;
        for (const Drawn& d : log_->drawn) {
            std::string text;
            for (char16_t c : d.text)
                text += c < 0x80 ? static_cast<char>(c) : '?';
            out.push_back(text + "@" + std::to_string(d.x) + "," + std::to_string(d.y));
        }
        return out;
    }

    kdx::testing::TempPrefix prefix_;
    std::shared_ptr<FontLog> log_ = std::make_shared<FontLog>();
    std::unique_ptr<CRenderLCD> renderer_;
    LONG widest_ = -1;
    LONG drawnWidest_ = -1;
};

TEST_F(RenderLcdLayout, PlacesEveryCharacter) {
    struct Case {
        const char* what;
        std::u16string text;
        std::vector<std::string> placed;
    };
    // English: pen y starts at -4 (the top offset) and each line adds the cell 15 minus the gap 3.
    const Case cases[] = {
        {"label, then a number ending exactly at the right edge",
         u"Pad\\r42\\r",
         {"P@0,-4", "a@6,-4", "d@12,-4", "4@116,-4", "2@122,-4"}},
        {"a right-aligned run of two words puts the second beyond the edge",
         u"\\rAB CD\\r",
         {"A@113,-4", "B@119,-4", " @125,-4", "C@128,-4", "D@134,-4"}},
        {"right alignment never moves the pen left",
         u"ABCDEFGHIJKLMNOPQRSTUV\\rX\\r",
         {"A@0,-4",  "B@6,-4",   "C@12,-4",  "D@18,-4",  "E@24,-4",  "F@30,-4",  "G@36,-4", "H@42,-4",
          "I@48,-4", "J@54,-4",  "K@60,-4",  "L@66,-4",  "M@72,-4",  "N@78,-4",  "O@84,-4", "P@90,-4",
          "Q@96,-4", "R@102,-4", "S@108,-4", "T@114,-4", "U@120,-4", "V@126,-4", "X@132,-4"}},
        {"line ends of both kinds, and an empty line of one space's height",
         u"A\\nB\nC\n\nD",
         {"A@0,-4", "B@0,8", "C@0,20", "D@0,44"}},
        {"the segment's first TAB becomes a space and keeps the segment whole",
         u"\\rNot\tinstalled\\r",
         {"N@53,-4", "o@59,-4", "t@65,-4", " @71,-4", "i@74,-4", "n@80,-4", "s@86,-4", "t@92,-4", "a@98,-4",
          "l@104,-4", "l@110,-4", "e@116,-4", "d@122,-4"}},
        {"only the first TAB of a segment",
         u"a\tb\tc",
         {"a@0,-4", " @6,-4", "b@9,-4", "\t@15,-4", "c@21,-4"}},
        {"escaped characters and a backslash at the very end", u"\\\\\\x\\", {"\\@0,-4", "x@6,-4"}},
        {"a surrogate pair is one character", u"\U0001F600a", {"??@0,-4", "a@6,-4"}},
    };
    // In the cases, "42" is 12 wide and starts at 128 - 12 = 116; "AB " is 15 wide and starts at
    // 113, leaving "CD" at 128 and 134; "Not installed" is 18 + 3 + 54 = 75 wide and starts at 53;
    // the empty line adds a full step, 20 + 12 + 12 = 44; the second TAB stays a TAB, 6 wide in
    // this font.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The escape case's text is \\, \x and a trailing \: the first two draw a backslash and an
        // x, the trailing one nothing, and the pass still succeeds.
        EXPECT_TRUE(render(c.text));
        EXPECT_EQ(placed(), c.placed);
    }
}

TEST_F(RenderLcdLayout, WidestLineIsThePenAtTheLongestLineEnd) {
    render(u"Pad\\r42\\r\nA");
    // "Pad\r42\r" ends its line at 116 + 12 = 128, and the measure and draw passes agree on it.
    EXPECT_EQ(widest_, 128);
    EXPECT_EQ(drawnWidest_, 128);
    render(u"A\nABCDEFGHIJKLMNOPQRSTUVWXYZ");  // the last line counts too
    // 26 letters at 6 each make 156, wider than the frame; widest reports the full width anyway.
    EXPECT_EQ(widest_, 156);
}

TEST_F(RenderLcdLayout, TextAtOrBelowTheBottomIsDropped) {
    // Lines at -4, 8, 20, 32, 44, 56; the seventh would start at 68.
    EXPECT_FALSE(render(u"1\n2\n3\n4\n5\n6\n7"));
    EXPECT_EQ(placed(),
              (std::vector<std::string>{"1@0,-4", "2@0,8", "3@0,20", "4@0,32", "5@0,44", "6@0,56"}));
    EXPECT_TRUE(render(u"1\n2\n3\n4\n5\n6"));
}

TEST_F(RenderLcdLayout, ScrollMovesOnlyLinesWiderThanTheFrame) {
    const std::u16string wide = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";  // 156 pixels
    struct Case {
        std::u16string text;
        std::vector<LONG> lineStarts;
    };
    const Case cases[] = {
        {wide + u"\nA\n" + wide, {-20, 0, -20}},  // the last line included
        {u"A\n" + wide + u"\nB", {0, -20, 0}},
        {u"A\nB", {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lineStarts.size() << " lines, first " << c.lineStarts[0]);
        // Scroll 20 shifts only the 156-pixel lines, to start at -20; one-letter lines stay at 0
        // wherever they come, the last line included.
        render(c.text, kEnglish, 20);
        std::vector<LONG> starts;
        // A y no line can have, so the first character always starts an entry.
        LONG lastY = -1000;
        for (const Drawn& d : log_->drawn)
            if (d.y != lastY) starts.push_back(d.x), lastY = d.y;
        EXPECT_EQ(starts, c.lineStarts);
    }
}

TEST_F(RenderLcdLayout, TogglesReachTheFontDescription) {
    render(u"\\bB\\b\\iI\\i\\uU\\u\\sS\\s\\cC\\cN");
    ASSERT_EQ(log_->drawn.size(), 6u);
    struct Expected {
        LONG weight, height;
        int italic, underline, strikeOut;
    };
    const Expected expected[] = {{700, -13, 0, 0, 0}, {400, -13, 1, 0, 0}, {400, -13, 0, 1, 0},
                                 {400, -13, 0, 0, 1}, {400, -16, 0, 0, 0}, {400, -13, 0, 0, 0}};
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const plat::LOGFONTW& f = log_->drawn[i].font;
        EXPECT_EQ(f.lfWeight, expected[i].weight);
        EXPECT_EQ(f.lfHeight, expected[i].height);
        EXPECT_EQ(f.lfItalic, expected[i].italic);
        EXPECT_EQ(f.lfUnderline, expected[i].underline);
        EXPECT_EQ(f.lfStrikeOut, expected[i].strikeOut);
        // The fields no toggle touches are expected the same for every toggle.
        EXPECT_EQ(f.lfWidth, 0);
        EXPECT_EQ(f.lfEscapement, 0);
        EXPECT_EQ(f.lfOrientation, 0);
        EXPECT_EQ(f.lfCharSet, 1);
        EXPECT_EQ(f.lfOutPrecision, 3);
        EXPECT_EQ(f.lfClipPrecision, 2);
        EXPECT_EQ(f.lfQuality, 2);
        EXPECT_EQ(f.lfPitchAndFamily, 0x22);
        EXPECT_EQ(std::u16string(f.lfFaceName), u"Calibri");
    }
    // A new text starts regular again.
    render(u"\\b\\i\\u\\sX");
    log_->drawn.clear();
    renderer_->RenderText(u"Y", false, widest_, 0);
    EXPECT_EQ(log_->drawn[0].font.lfWeight, 400);
    EXPECT_EQ(log_->drawn[0].font.lfItalic, 0);
}

TEST_F(RenderLcdLayout, EachLanguageHasItsFaceHeightsAndLineMetrics) {
    struct Case {
        int language;
        std::u16string face;
        LONG normal, large;
        LONG firstY, secondY;  // minus the top offset; plus the normal cell minus the gap
    };
    const Case cases[] = {
        {0, u"Calibri", -13, -16, -4, 8},
        {kEnglish, u"Calibri", -13, -16, -4, 8},
        {7, u"Calibri", -13, -16, -4, 8},
        {42, u"Calibri", -13, -16, -4, 8},  // outside the table: the default language
        {kKorean, u"Malgun Gothic", -11, -14, -1, 11},
        {kSimplifiedChinese, u"SimSun", -11, -14, 1, 15},
        {kTraditionalChinese, u"SimSun", -11, -14, 1, 15},
    };
    // With the fixed font's cells of 15 and 13, the expected steps between lines are 12 for the
    // English layout, 12 for Korean and 14 for both Chinese languages.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // B at the large height doesn't move the second line: its expected y is the same as after
        // a line of normal letters.
        render(u"A\\cB\\c\nC", c.language);
        ASSERT_EQ(log_->drawn.size(), 3u);
        EXPECT_EQ(std::u16string(log_->drawn[0].font.lfFaceName), c.face);
        EXPECT_EQ(log_->drawn[0].font.lfHeight, c.normal);
        EXPECT_EQ(log_->drawn[1].font.lfHeight, c.large);
        EXPECT_EQ(log_->drawn[0].y, c.firstY);
        EXPECT_EQ(log_->drawn[2].y, c.secondY);
    }
}

TEST_F(RenderLcdLayout, ASubstituteFaceTakesTopOffsetAndLineGapFromItsOwnMeasures) {
    struct Case {
        const char* what;
        int language;
        std::u16string face;
        LONG letterAscent, letterDescent;  // at the normal height; 2 more at the large one
        LONG boldAscent;                   // the bold face's at the normal height
        LONG firstY, secondY;
    };
    // The fixed font's cell is the em height + 2, its ascent the em height - 1: 15 and 12 for English.
    const Case cases[] = {
        {"the face the row names keeps the row's layout, whatever its measures", kEnglish, u"cALIBRI", 5, 1,
         5, -4, 8},
        {"letters 10 high start at the top row, the row's gap holds lines closer", kEnglish, u"Carlito", 10,
         4, 10, -2, 10},
        {"the bold face reaching higher moves every line down", kEnglish, u"Carlito", 10, 4, 11, -1, 11},
        {"lines no further apart than the letters need", kSimplifiedChinese, u"AR PL UMing CN", 10, 2, 10, 0,
         12},
        {"letters higher than the cell start the cell below the top", kKorean, u"NanumGothic", 11, 2, 11, 1,
         13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The font answers for every font the renderer selects, bold and large ones included;
        // large is an em above 13 for English and above 11 otherwise, matching the large heights
        // -16 and -14.
        log_->metrics = [&](const plat::LOGFONTW& font) {
            const LONG em = -font.lfHeight;
            const bool large = em > 13 || (c.language != kEnglish && em > 11);
            LcdFaceMetrics m{c.face, em + 2, em - 1,
                             (font.lfWeight == plat::FW_BOLD ? c.boldAscent : c.letterAscent),
                             c.letterDescent};
            if (large) m.LetterAscent += 2;
            return std::optional(m);
        };
        render(u"A\nB", c.language);
        ASSERT_EQ(log_->drawn.size(), 2u);
        // Apart from the row's own face, every case expects the first pen y to be the letter
        // ascent, or the bold one if higher, minus the face ascent: 10 - 12 = -2 and 11 - 12 = -1
        // for English, 10 - 10 = 0 for Chinese, 11 - 10 = 1 for Korean.
        EXPECT_EQ(log_->drawn[0].y, c.firstY);
        // The expected step is the smaller of the row's step and the letter ascent plus descent:
        // English keeps 12 against 14, Chinese takes 10 + 2 = 12 against 14, Korean keeps 12
        // against 13.
        EXPECT_EQ(log_->drawn[1].y, c.secondY);
    }
}

}  // namespace
