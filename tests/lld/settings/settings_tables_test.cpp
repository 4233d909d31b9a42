/*
 * Tests the helpers the settings object builds on, each without opening a device. The helpers are:
 * decimal text read into and written from millionths, gamma and matrix table text, the tone curve,
 * AdjustWindow's line padding, and the eject side written into a window parameter list.
 * CarrierWindow only sets the line alignments before calling AdjustWindow. The eject test reads
 * and writes a device settings file under a temporary prefix.
 */
#include <gtest/gtest.h>
#include <array>
#include <string>
#include "lld/settings/eject_direction.h"
#include "lld/settings/gamma_tables.h"
#include "lld/settings/kdx_scanner_settings.h"
#include "lld/settings/settings_decimal.h"
#include "platform/base/utf.h"
#include "support/device_settings_file.h"
#include "tests/testing/temp_prefix.h"

namespace {

// ParseDecimalMicro reads a leading number into millionths and stops at the first unusable
// character. It drops digits beyond the sixth decimal place ("0.0000009" gives 0) and saturates at
// the int64 limits. NaN goes to the minimum.
TEST(SettingsDecimal, ParsesExactlyAndSaturates) {
    struct Case {
        const char16_t* text;
        std::int64_t micro;
    };
    const Case kCases[] = {
        {u"0.1", 100000},
        {u"4.0", 4000000},
        {u"0.55", 550000},
        {u"-2.5", -2500000},
        {u" 12abc", 12000000},
        {u"abc", 0},
        {u"1e3", 1000000000},
        {u"1.5E-1", 150000},
        {u"0.0000009", 0},
        {u"1e400", INT64_MAX},
        {u"-1e400", INT64_MIN},
        {u"inf", INT64_MAX},
        {u"-Infinity", INT64_MIN},
        {u"NaN", INT64_MIN},
        {u"9223372036854.775807", INT64_MAX},
        {u"00000000000000000000000000000000000000000000000001", 1000000},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(plat::toUtf8(c.text));
        EXPECT_EQ(ParseDecimalMicro(c.text), c.micro);
    }
    EXPECT_EQ(FormatDecimalMicro(4000000, false, 1), u"4.0");
    EXPECT_EQ(FormatDecimalMicro(-500000, false, 2), u"-0.50");
    // With the flag set, a whole value prints without a fraction, even though six places are asked
    // for.
    EXPECT_EQ(FormatDecimalMicro(255000000, true, 6), u"255");
    EXPECT_EQ(FormatDecimalMicro(1000000, false, 6), u"1.000000");
    EXPECT_EQ(DecimalPlaces(100000), 1);
    EXPECT_EQ(DecimalPlaces(3000000), 6);
}

std::u16string IdentityTokens(const char16_t* separator) {
    std::u16string text;
    for (int i = 0; i < 256; ++i) {
        if (i) text += separator;
        // Each token is "0x" followed by two upper-case hex digits of i, so the 256 tokens form
        // the identity table.
        text += plat::toUtf16(std::string("0x") + "0123456789ABCDEF"[i >> 4] + "0123456789ABCDEF"[i & 15]);
    }
    return text;
}

TEST(GammaTables, TextsParseInBothWidths) {
    std::array<BYTE, kGammaTableSize> table{};
    ASSERT_EQ(ParseGammaText(IdentityTokens(u" \t"), false, table), TableTextResult::Ok);
    EXPECT_EQ(table[0x7F], 0x7F);
    // The table is wider than 256 entries; in eight-bit mode the entries past 255 stay zero.
    EXPECT_EQ(table[300], 0);
    ASSERT_EQ(ParseGammaText(IdentityTokens(u"\r\n"), true, table), TableTextResult::Ok);
    // The wide flag stores each value in two bytes, high byte first: value 0x7F lands at index 254
    // as 0 and at index 255 as 0x7F.
    EXPECT_EQ(table[2 * 0x7F], 0);
    EXPECT_EQ(table[2 * 0x7F + 1], 0x7F);
    std::u16string shortText = IdentityTokens(u" ");
    // Cutting five characters removes the final " 0xFF" token, leaving 255 values.
    shortText.resize(shortText.size() - 5);
    EXPECT_EQ(ParseGammaText(shortText, false, table), TableTextResult::WrongLength);
    std::u16string bad = IdentityTokens(u" ");
    // Each token takes five characters, so index 51 is the 'x' of the eleventh token, which
    // becomes "0X0A"; an upper-case X is refused as a bad value.
    bad[5 * 10 + 1] = u'X';
    EXPECT_EQ(ParseGammaText(bad, false, table), TableTextResult::BadValue);

    std::array<BYTE, kMatrixSize> matrix{};
    EXPECT_EQ(ParseMatrixText(u"0x400\n0x001 0x002 0x003 0x400 0x004 0x005 0x006 0xFFF", matrix),
              TableTextResult::Ok);
    // Matrix values take two bytes each, low byte first: 0x400 gives 0x00 then 0x04, and the ninth
    // value, 0xFFF, gives 0xFF then 0x0F at index 16.
    EXPECT_EQ(matrix[0], 0x00);
    EXPECT_EQ(matrix[1], 0x04);
    EXPECT_EQ(matrix[16], 0xFF);
    EXPECT_EQ(matrix[17], 0x0F);
    // A newline between values is accepted, but a space followed by a tab is not, even though
    // gamma text accepts that separator.
    EXPECT_EQ(ParseMatrixText(u"0x400 \t0x001 0x002 0x003 0x400 0x004 0x005 0x006 0xFFF", matrix),
              TableTextResult::BadValue);
    EXPECT_EQ(ParseMatrixText(u"0x400 0x001", matrix), TableTextResult::WrongLength);
}

TEST(GammaTables, NeutralToneIsTheIdentityAndEndsStayInRange) {
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(ToneCurve(static_cast<BYTE>(v), 128, 128, 1.0), v) << v;
    EXPECT_EQ(ToneCurve(0, 255, 128, 1.0), 253);
    // A non-positive last argument still gives a byte-range result: 255 for -1.0 and 0 for 0.0 at
    // input 200.
    EXPECT_EQ(ToneCurve(200, 128, 128, -1.0), 255);
    EXPECT_EQ(ToneCurve(200, 128, 128, 0.0), 0);
    EXPECT_EQ(ToneCurve(255, 0, 0, 1.0), 127);  // all black, then the flattest contrast
}

class CarrierWindow : public testing::Test {
  protected:
    // Uses the same alignments as the model fixture, so these line counts match the ones the
    // settings tests expect.
    CarrierWindow() { settings_.SetLineAlignments(32, 32, 8, 8); }
    static RudizorWindow Window(BYTE capEx1, BYTE compress) {
        RudizorWindow w{};
        // FeedFlags 0x10 makes AdjustWindow pad the lines; the plain window below, without the
        // flag, comes back unchanged.
        w.FeedFlags = 0x10;
        w.YRes = 300;
        w.Length = 13200;  // 11 inch
        w.SetCapEx1 = capEx1;
        w.CompressType = compress;
        return w;
    }
    CKDXScannerSettings settings_;
};

TEST_F(CarrierWindow, LinesCoverTheSheetAndItsOverscan) {
    struct Case {
        BYTE capEx1, compress;
        WORD lines;
        DWORD length;
    };
    const Case kCases[] = {
        {0x00, 0, 3616, 14464},  // 3300 + 300 lines, to 32
        {0x00, 2, 3600, 14400},  // to 8
        {0x10, 0, 3904, 7808},   // 2 x 1950, to 64
        {0x10, 2, 3904, 7808},   // to 16
    };
    for (const Case& c : kCases) {
        RudizorWindow w = Window(c.capEx1, c.compress);
        settings_.AdjustWindow(w);
        EXPECT_EQ(w.LineNum, c.lines);
        EXPECT_EQ(w.HiByteLineNum, 0);
        // Length is the lines per side times 1200 / 300: 3616 × 4 = 14464, and for duplex 3904 / 2
        // × 4 = 7808.
        EXPECT_EQ(w.Length, c.length);
    }
    RudizorWindow plain = Window(0, 0);
    plain.FeedFlags = 0;
    settings_.AdjustWindow(plain);
    EXPECT_EQ(plain.LineNum, 0);
    EXPECT_EQ(plain.Length, 13200u);
}

TEST(EjectDirection, TheDeviceSettingsFileChoosesTheSide) {
    // Held for the whole test, because the device settings file is written by one call and read by
    // the calls after it.
    kdx::testing::TempPrefix prefix;
    std::array<BYTE, sizeof(RudizorWindowParameterList)> list{};
    list[115] = 0x01;
    AdjustWindowDescriptorEject(list.data(), list.size(), u"KDX Scanner");
    EXPECT_EQ(list[115], 0x05);  // front, the key written as 0
    CDeviceSettingsFile file(u"KDX Scanner");
    EXPECT_EQ(file.GetInt(u"EjectFFBack", 7), 0);
    // Storing 1 switches the next call to the back value 0x02, with bytes 116 to 118 left zero.
    ASSERT_TRUE(file.SetInt(u"EjectFFBack", 1));
    list[115] = 0;
    AdjustWindowDescriptorEject(list.data(), list.size(), u"KDX Scanner");
    EXPECT_EQ(list[115], 0x02);
    EXPECT_EQ(list[116] | list[117] | list[118], 0);
    // A null list, and a length of 100 that does not reach byte 115, must both be ignored; the
    // test only checks that these calls return.
    AdjustWindowDescriptorEject(nullptr, list.size(), u"KDX Scanner");
    AdjustWindowDescriptorEject(list.data(), 100, u"KDX Scanner");
}

}  // namespace
