// The markup texts of the pages, exactly as the renderer gets them, for a Latin, a Korean and a Chinese
// language.
#include "hal/scanner/lcd_page_text.h"
#include <gtest/gtest.h>
#include <string>
#include "hal/scanner/lcd_page_tables.h"

namespace {

constexpr int kEnglish = 2, kFrench = 3, kKorean = 8, kSimplifiedChinese = 9;

// Each counter value sits between \r markers on the line of its label, in the order Total, Pad,
// Roller, Clean. Only the Latin title is wrapped in \b; the Korean and Chinese titles are not.
TEST(LcdPageText, CountersPageAndItsBlinkingAlternate) {
    const LcdCounters counters{1234, 30000, 17, 5};
    EXPECT_EQ(CountersPageText(kEnglish, counters),
              u"\\bCounters\\b\nTotal\\r1234\\r\nPad\\r30000\\r\nRoller\\r17\\r\nClean\\r5\\r");
    const LcdCounterMaximums maximums;
    // With maximums given, a counter that reaches its maximum keeps its label but loses its value,
    // as Pad does here at the default 30000.
    EXPECT_EQ(CountersPageText(kEnglish, counters, &maximums),
              u"\\bCounters\\b\nTotal\\r1234\\r\nPad\nRoller\\r17\\r\nClean\\r5\\r");
    // With the default maximums, Roller reaches its limit at 100000 and Clean at 1000, while Pad
    // at 29999 is one short.
    const LcdCounters worn{0, 29999, 100000, 1000};
    EXPECT_TRUE(AnyCounterAtMaximum(worn, maximums));
    EXPECT_EQ(CountersPageText(kKorean, worn, &maximums),
              u"카운터\n총 수\\r0\\r\n패드\\r29999\\r\n롤러\n청소됨");
    // Total has no maximum in the default limits, so even 99999999 never counts as worn.
    EXPECT_FALSE(AnyCounterAtMaximum({99999999, 29999, 99999, 999}, maximums));
    EXPECT_EQ(CountersPageText(kSimplifiedChinese, {}),
              u"计数器\n总数\\r0\\r\n垫\\r0\\r\n滚轮\\r0\\r\n清洗\\r0\\r");
}

TEST(LcdPageText, CountersAndTextsComeFromTheInfoDocument) {
    const std::u16string info =
        u"<ZRNScanner><ADFCount>812</ADFCount><PadScanCount>30000</PadScanCount>"
        u"<RollerScanCount>-4</RollerScanCount><FirmwareVersion><![CDATA[1.02a]]></FirmwareVersion></"
        u"ZRNScanner>";
    // Total is read from ADFCount. A negative count is kept as it stands, and a missing element
    // gives 0.
    const LcdCounters counters = ParseLcdCounters(info);
    EXPECT_EQ(counters.Total, 812);
    EXPECT_EQ(counters.Pad, 30000);
    EXPECT_EQ(counters.Roller, -4);
    EXPECT_EQ(counters.Clean, 0);  // missing
    EXPECT_EQ(TextBetween(info, u"<FirmwareVersion><![CDATA[", u"]]></FirmwareVersion>"), u"1.02a");
    // Either a missing start marker or a missing end marker gives the empty string.
    EXPECT_EQ(TextBetween(info, u"<SerialNumber><![CDATA[", u"]]></SerialNumber>"), u"");
    EXPECT_EQ(TextBetween(u"<SerialNumber><![CDATA[ab", u"<SerialNumber><![CDATA[", u"]]></SerialNumber>"),
              u"");
}

TEST(LcdPageText, DetailsAndSoftwarePages) {
    // The serial number goes on its own line under its label, unlike the firmware version.
    EXPECT_EQ(DetailsPageText(kEnglish, u"1.02a", u"KX0042"),
              u"\\bScanner details\\b\n\nFirmware:\\r1.02a\\r\nSerial number:\n\\rKX0042\\r");
    EXPECT_EQ(DetailsPageText(kKorean, u"1.02a", u"KX0042"),
              u"스캐너 세부 정보\n\n펌웨어 버전:\\r1.02a\\r\n일련 번호:\n\\rKX0042\\r");
    // Version texts are passed through unchanged, a tab included.
    EXPECT_EQ(
        SoftwarePageText(kEnglish, u"1, 0, 0, 1", u"Not\tinstalled", u"4.2"),
        u"\\bSoftware versions\\b\n\nDriver \\r1, 0, 0, 1\\r\nPellix \\rNot\tinstalled\\r\nQZ4 \\r4.2\\r");
    EXPECT_EQ(SoftwarePageText(kSimplifiedChinese, u"1", u"未安装", u"未安装"),
              u"软件版本\n\n驱动程序 \\r1\\r\nPellix \\r未安装\\r\nQZ4 \\r未安装\\r");
}

TEST(LcdPageText, ProfilePage) {
    LcdProfile profile;
    profile.Name = u"Scan to C:\\Docs";
    profile.Transfer = 0x10008;
    profile.Link = u"folder{C:\\Scans}";
    profile.ScanName = u"Office";
    profile.ColourMode = 2;
    profile.Resolution = 200;
    profile.Width = 8500;
    profile.Height = 11000;
    // Backslashes in the name and in the link destination are doubled. The tag comes from the
    // transfer value, and the size name from the paper dimensions.
    EXPECT_EQ(
        ProfilePageText(kEnglish, profile, false),
        u"\\c\\bScan to C:\\\\Docs\\b\\r(PDF)\\r\n\\c\\b C:\\\\Scans\n Office\\b\n -Color 200dpi\n -Letter");
    EXPECT_EQ(ProfilePageText(kFrench, profile, false),
              u"\\c\\bScan to C:\\\\Docs\\b\\r(PDF)\\r\n\\c\\b C:\\\\Scans\n Office\\b\n -Couleur 200ppp\n "
              u"-Lettre");
    // With no link, the line reads Unknown even in Korean. AutoSize replaces the paper name with
    // the automatic size name, and the true argument drops the \b markers.
    profile.Link.reset();
    profile.AutoSize = true;
    profile.ColourMode = 3;
    EXPECT_EQ(
        ProfilePageText(kKorean, profile, true),
        u"\\cScan to C:\\\\Docs\\r(PDF)\\r\n\\c Unknown\n Office\n -자동 컬러 감지 200dpi\n -자동 크기");
    // A default profile shows how a name over 255 characters is cut to 255, a link without braces
    // shows ?, and the other defaults read Ready, black and white, 300dpi, a custom size and
    // (BMP).
    LcdProfile plain;
    plain.Name = std::u16string(300, u'n');
    plain.Link = u"no braces";
    EXPECT_EQ(ProfilePageText(kSimplifiedChinese, plain, true),
              u"\\c" + std::u16string(255, u'n') +
                  u"\\r(BMP)\\r\n\\c ?\n Ready\n -黑白 300dpi\n -用户定义的自定义尺寸");
}

}  // namespace
