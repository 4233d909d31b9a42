// The rules and tables the LCD pages are built by, apart from the device and the registry.
#include "hal/scanner/lcd_page_rules.h"
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include "hal/scanner/lcd_page_tables.h"
#include "hal/scanner/zrn_hal_scanner.h"

namespace {

constexpr int kPortuguese = 0, kEnglish = 2, kGerman = 5, kKorean = 8, kSimplifiedChinese = 9,
              kTraditionalChinese = 10;

// The cases give one frame for any widest line up to 128, five at 129, and one more for each
// further ten: 139 gives 6, and 200 gives 12 because (200 - 129) / 10 = 7 and 7 + 5 = 12. The
// count stops at 100, which 1079 already reaches.
TEST(LcdPageRules, FrameCountFollowsTheWidestLine) {
    struct Case {
        plat::LONG widest;
        int frames;
    };
    constexpr Case kCases[] = {{0, 1},   {100, 1},  {128, 1},    {129, 5},   {138, 5},
                               {139, 6}, {200, 12}, {1079, 100}, {1200, 100}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.widest);
        EXPECT_EQ(LcdFrameCount(c.widest), c.frames);
    }
}

TEST(LcdPageRules, LanguageFromLangIdAndLocaleName) {
    struct IdCase {
        plat::WORD langId;
        int language;
    };
    // German and English are chosen by the low byte, so 0x0807 gives German and 0x0809 gives
    // English. Ids with no table of their own, such as 3076, 4100, 0x0413 and zero, fall back to
    // English.
    constexpr IdCase kIds[] = {{0x0409, kEnglish},
                               {0x0809, kEnglish},
                               {2070, kPortuguese},
                               {1046, kPortuguese},
                               {0x0807, kGerman},
                               {1042, kKorean},
                               {2052, kSimplifiedChinese},
                               {1028, kTraditionalChinese},
                               {3076, kEnglish},
                               {4100, kEnglish},
                               {0, kEnglish},
                               {0x0413, kEnglish}};
    for (const IdCase& c : kIds) {
        SCOPED_TRACE(c.langId);
        EXPECT_EQ(LcdLanguageIndex(c.langId), c.language);
    }
    struct NameCase {
        std::u16string name;
        plat::WORD langId;
    };
    // Locale names match without regard to case, with either an underscore or a hyphen, and an
    // encoding suffix such as .UTF-8 is ignored. zh_SG goes with zh-CN to 2052, and zh_HK goes
    // with zh-TW to 1028. An unknown or empty name gives 1033.
    const NameCase kNames[] = {{u"pt_BR.UTF-8", 1046}, {u"RU-ru", 1049}, {u"fr", 1036},    {u"it_IT", 1040},
                               {u"de_DE.UTF-8", 1031}, {u"es-ES", 1034}, {u"ko-KR", 1042}, {u"zh_SG", 2052},
                               {u"zh_cn", 2052},       {u"zh-CN", 2052}, {u"zh-sg", 2052}, {u"zh-TW", 1028},
                               {u"zh_HK", 1028},       {u"tr_TR", 1055}, {u"nl_NL", 1033}, {u"", 1033}};
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        EXPECT_EQ(LangIdFromLocaleName(c.name), c.langId);
    }
    struct LocaleCase {
        std::u16string text;
        plat::WORD langId;
    };
    // The locale text is read as hex, with or without a 0x prefix or leading zeros. Text that is
    // not hex, or is empty, gives 0. Of the five-digit 10C0A only the low 16 bits, 0x0C0A, are
    // kept.
    const LocaleCase kLocales[] = {{u"00000409", 0x0409}, {u"0x407", 0x0407}, {u"0", 0}, {u"", 0}, {u"zz", 0},
                                   {u"10C0A", 0x0C0A}};
    for (const LocaleCase& c : kLocales) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(LangIdFromLocale(c.text), c.langId);
    }
}

TEST(LcdPageRules, PaperNameMatchesInchesExactlyAndMillimetresWithinOne) {
    struct Case {
        plat::DWORD width, height;
        int language;
        std::u16string name;
    };
    // Sizes are in thousandths of an inch. Inch papers must match exactly, so 8501 wide is Custom.
    // Millimetre papers match within one millimetre: 8310 is 211.07 mm and still A4, but 8350 is
    // 212.09 mm and is not.
    const Case kCases[] = {
        {8500, 11000, kEnglish, u"Letter"},
        {8501, 11000, kEnglish, u"Custom"},
        {8268, 11693, kEnglish, u"A4"},      // 210.0 x 297.0 mm
        {8310, 11693, kEnglish, u"A4"},      // 211 x 297
        {8350, 11693, kEnglish, u"Custom"},  // 212 x 297
        {1000, 1000, kEnglish, u"Custom"},
        {1000, 1000, kGerman, u"Angepasste Größe"},
        {6929, 9843, kEnglish, u"B5"},  // 176 x 250: the first of B5 and ISO B5
        {4134, 2913, kEnglish, u"ID Card"},
        {8500, 14000, kKorean, u"리갈"},
        {0xFFFFFFFF, 0xFFFFFFFF, kEnglish, u"Custom"},  // no overflow on the way to millimetres
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ(CZRNHALScanner::PaperName(c.width, c.height, c.language), c.name);
    }
    // The automatic size index has a name of its own in each table, apart from the measured sizes.
    EXPECT_EQ(LcdPaperName(kLcdAutoPaper, kSimplifiedChinese), u"自动尺寸");
    EXPECT_EQ(LcdPaperName(kLcdAutoPaper, kEnglish), u"Auto size");
}

TEST(LcdPageRules, FormatTagsByTheMaskedTransferValue) {
    struct Case {
        plat::DWORD transfer;
        std::u16string tag;
    };
    // The high bits are masked off, so 0xFFF30004 tags like 0x30004. A value that matches no
    // format, such as the mixed 0x18 or zero, falls back to (BMP).
    const Case kCases[] = {{0x10, u"(TXT)"},     {0x4000, u"(DOCX)"},     {0x10008, u"(PDF)"},
                           {0x30004, u"(TIFF)"}, {0xFFF30004, u"(TIFF)"}, {0x100010, u"(TXT)"},
                           {0x18, u"(BMP)"},     {0, u"(BMP)"},           {0x20002, u"(JPEG)"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.transfer);
        EXPECT_EQ(LcdFormatTag(c.transfer), c.tag);
    }
}

TEST(LcdPageRules, LinkDestinationAndDoubledBackslashes) {
    // The destination is the text after the last opening brace.
    EXPECT_EQ(LinkDestination(u"mail{Outbox}"), u"Outbox");
    EXPECT_EQ(LinkDestination(u"a{b}c{Shared folder}"), u"Shared folder");
    EXPECT_EQ(LinkDestination(u"plain"), u"?");
    EXPECT_EQ(LinkDestination(u"x{"), u"");
    // Text without a brace gives ?, while a brace at the very end gives the empty string.
    EXPECT_EQ(LinkDestination(u"x{ab"), u"a");  // the last character goes, brace or not
    EXPECT_EQ(DoubleBackslashes(u"C:\\Scans\\"), u"C:\\\\Scans\\\\");
}

TEST(LcdPageRules, ProductCodeUnpacksOnlyFromThirtyTwoHexDigits) {
    // The first three groups are reversed digit by digit (A6F1B3E8 becomes 8E3B1F6A), and each
    // two-digit pair of the other sixteen digits is swapped (16 becomes 61). Braces and hyphens
    // are then added.
    EXPECT_EQ(UnpackProductCode(u"A6F1B3E875A40D2C16E9BC3D9F5A7024"),
              std::optional<std::u16string>(u"{8E3B1F6A-4A57-C2D0-619E-CBD3F9A50742}"));
    // A string is refused when it is one digit short, one digit long, holds a non-hex digit, or is
    // empty.
    for (std::u16string_view refused :
         {u"A6F1B3E875A40D2C16E9BC3D9F5A702", u"A6F1B3E875A40D2C16E9BC3D9F5A70245",
          u"A6F1B3E875A40D2C16E9BC3D9F5A702G", u""}) {
        SCOPED_TRACE(std::string(refused.begin(), refused.end()));
        EXPECT_EQ(UnpackProductCode(refused), std::nullopt);
    }
}

TEST(LcdPageRules, EveryTextFitsItsRoom) {
    // Each of the 11 tables must keep every page text within 49 characters. Every paper name up to
    // the automatic one must be non-empty and within 21 characters.
    for (int language = 0; language < 11; ++language) {
        SCOPED_TRACE(language);
        const LcdPageTexts& t = LcdTexts(language);
        for (std::u16string_view text :
             {t.TwainReady, t.SoftwareTitle, t.FirstProduct, t.CountersTitle, t.Total, t.Clean, t.Roller,
              t.Pad, t.DetailsTitle, t.SerialNumber, t.Firmware, t.NotInstalled, t.ResolutionUnit})
            EXPECT_LE(text.size(), 49u);
        for (int paper = 0; paper <= kLcdAutoPaper; ++paper) {
            EXPECT_LE(LcdPaperName(paper, language).size(), 21u) << paper;
            EXPECT_FALSE(LcdPaperName(paper, language).empty()) << paper;
        }
    }
    // A language index outside 0 to 10 answers with the English table itself, not with a copy.
    EXPECT_EQ(&LcdTexts(11), &LcdTexts(kEnglish));
    EXPECT_EQ(&LcdTexts(-1), &LcdTexts(kEnglish));
}

}  // namespace
