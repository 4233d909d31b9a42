/*
 * Checks the conversions between vendor reply bytes and the driver's records without a scanner.
 * They are InquiryFromVendorReply, which builds a RudizorInq from a reply and its asked length,
 * the in-place byte-order swaps of the NVM and calibration records, SenseFromVendorReply and
 * FormatHexBytes. The vendor block builders for flash images, LCD strings and the window are
 * covered as well. Replies are built byte by byte, mostly with put16, and results are compared
 * with hand-built expected records or exact byte positions.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <numeric>
#include "lld/protocol/format_hex_bytes.h"
#include "lld/protocol/rudizor_calibration_format.h"
#include "lld/protocol/rudizor_inq.h"
#include "lld/protocol/rudizor_nvm_data.h"
#include "lld/protocol/rudizor_sense_data.h"
#include "lld/protocol/vendor_command_blocks.h"

namespace {

using Bytes = std::vector<BYTE>;

// Writes v high byte first at at and at + 1, keeping only its low 16 bits; put16(b, 3, 160) gives
// 00 A0.
void put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = static_cast<BYTE>(v >> 8);
    b[at + 1] = static_cast<BYTE>(v);
}

// A reply that sets every field the conversion reads, with every ability bit on.
TEST(InquiryConversion, RichReplyByteForByte) {
    // 160 bytes with a total length of 160 at byte 3, qualifier 6 at byte 5, and the offsets of
    // the vendor, product and revision strings at 8, 10 and 12.
    Bytes r(160, 0);
    put16(r, 3, 160);
    r[5] = 6;
    put16(r, 8, 120);
    put16(r, 10, 128);
    put16(r, 12, 144);
    std::memcpy(&r[120], "VENDOR01", 8);
    std::memcpy(&r[128], "PRODUCT-NAME-16C", 16);
    std::memcpy(&r[144], "R123", 4);
    // Each field comes from a big-endian word of the reply; the expected record below shows, for
    // example, the word at 19 landing in FlatbedMaxWidth and the one at 28 in ADFMaxLength.
    put16(r, 19, 0x1119);
    put16(r, 22, 0x1122);
    put16(r, 25, 0x1125);
    put16(r, 28, 0x1128);
    put16(r, 31, 0x1131);
    put16(r, 34, 0x1134);
    r[48] = 0x48;
    put16(r, 49, 0x1149);
    put16(r, 54, 0x0105);  // low 6 bits set: R = W60
    put16(r, 56, 0xFFFF);
    // The expected record shows 1200 becoming OpticalResolution 12, the four maximum x and y
    // values as 30000, and MaximumResolution as 300 cut to a byte, 44.
    put16(r, 58, 1200);
    put16(r, 60, 30000);
    put16(r, 62, 600);
    put16(r, 66, 150);
    put16(r, 68, 158);
    // HalftoneNum keeps the claimed 12 while the ten-entry index gets only what the reply holds,
    // its last two entries zero.
    r[150] = 12;  // more halftones than the index holds
    std::iota(&r[151], &r[158], 0xC1);
    r[158] = 3;
    // Bytes 70 to 76 become the six pixel bounds and ButtonNumber, in that order.
    for (int i = 0; i < 7; ++i)
        r[70 + i] = static_cast<BYTE>(0x70 + i);
    // The four words at 80 to 86 are stored out of order: ExtValues gets those at 82, 86, 80 and
    // 84.
    put16(r, 80, 0x8080);
    put16(r, 82, 0x8282);
    put16(r, 84, 0x8484);
    put16(r, 86, 0x8686);
    for (int i = 88; i <= 92; ++i)
        r[i] = 0xFF;
    r[93] = 0x93;
    r[96] = 0xFF;
    std::memcpy(&r[98], "\x98\x99\x9A\x9B", 4);
    r[103] = r[104] = r[105] = 128;            // mean 128: dark
    r[109] = 128, r[110] = 128, r[111] = 129;  // mean above 128

    // Zero-initialised, so any field the conversion should not set must come out zero.
    RudizorInq e{};
    e.ProductQualifier = 6;
    std::memcpy(e.VendorIdent, "VENDOR01", 8);
    std::memcpy(e.ProductIdent, "PRODUCT-NAME-16C", 16);
    std::memcpy(e.ProductReversion, "R123", 4);
    e.ADFMaxLength = 0x1128;
    e.ADFMaxWidth = 0x1125;
    e.ADFHardMaxLength = 0x1149;
    e.ADFHardMaxLengthHighByte = 0x48;
    e.FlatbedMaxWidth = 0x1119;
    e.FlatbedMaxLength = 0x1122;
    e.TransparencyMaxWidth = 0x1131;
    e.TransparencyMaxLength = 0x1134;
    e.ScannerType = 0x05 + 2;
    e.OpticalResolution = 12;
    e.OpticalResEx = 12;
    e.MaximumResolution = 300 % 256;
    e.MaxGrayXRes = e.MaxGrayYRes = e.MaxColorXRes = e.MaxColorYRes = 30000;
    e.HalftoneNum = 12;
    for (int i = 0; i < 10; ++i)
        e.HalftoneIndex[i] = static_cast<BYTE>(0xC1 + i < 0xC8 ? 0xC1 + i : (i == 7 ? 3 : 0));
    e.ErrorDiffusionNum = 3;
    e.LineartPixelBound = 0x70;
    e.GrayPixelBound = 0x71;
    e.ColorPixelBound = 0x72;
    e.HalftonePixelBound = 0x73;
    e.Gray4bitsPixelBound = 0x74;
    e.ErrorDiffusionPixelBound = 0x75;
    e.ButtonNumber = 0x76;
    e.ExtValues[0] = 0x8282;
    e.ExtValues[1] = 0x8686;
    e.ExtValues[2] = 0x8080;
    e.ExtValues[3] = 0x8484;
    e.YCbCrCapability = 0x93;
    std::memcpy(e.ExtBytes160, "\x98\x99\x9A\x9B", 4);
    e.ExtendedAbility = 0x50;
    e.AbilityEx1 = 0x87;
    e.AbilityEx2 = 0x25;
    e.AbilityEx3 = 0x12;
    e.AbilityEx4 = 0x01;
    e.AbilityEx5 = 0x2C;
    e.AbilityEx6 = 0x07;
    e.AbilityEx7 = 0x91;
    e.AbilityEx8 = 0xA1;
    e.ExtCaps1[2] = 0x80;  // 148
    e.ExtCaps1[3] = 0x05;  // 149
    e.ExtCaps2[1] = 0x01;  // 154: front mean 128, rear above
    e.ExtCaps2[2] = 0x00;  // 155: W56 bits 4 and 5 are set
    e.ExtCaps2[3] = 0x60;  // 156
    e.ExtCaps2[4] = 0x29;  // 157
    e.ExtCaps2[5] = 0x86;  // 158
    e.ExtCaps2[6] = 0x10;  // 159
    e.ExtCaps3 = 0x03;

    // Byte 158 of the reply holds the diffusion count and lies inside the halftone index's 10 bytes.
    const RudizorInq q = InquiryFromVendorReply(r, 160);
    // The whole record is compared byte by byte, so a field placed at a wrong offset is reported
    // by its byte number.
    const auto* got = reinterpret_cast<const BYTE*>(&q);
    const auto* want = reinterpret_cast<const BYTE*>(&e);
    for (std::size_t i = 0; i < sizeof(RudizorInq); ++i)
        EXPECT_EQ(int(got[i]), int(want[i])) << "byte " << i;
}

TEST(InquiryConversion, StringsStopAtTheTotalLengthAndTheReceivedBytes) {
    Bytes r(40, 0);
    r[5] = 6;
    put16(r, 3, 34);  // the total length ends the vendor string after 4 bytes
    put16(r, 8, 30);
    put16(r, 10, 38);  // past the total length: 16 bytes wanted, only 2 arrived
    put16(r, 12, 0);   // no revision
    std::memcpy(&r[30], "ABCDEFGH", 8);
    r[38] = 'P', r[39] = 'Q';
    // The asked length 200 exceeds the 40 bytes received, so the received count is what cuts the
    // product string to PQ.
    const RudizorInq q = InquiryFromVendorReply(r, 200);
    EXPECT_EQ(std::string(q.VendorIdent, 8), std::string("ABCD\0\0\0\0", 8));
    EXPECT_EQ(std::string(q.ProductIdent, 3), std::string("PQ\0", 3));
    EXPECT_EQ(q.ProductReversion[0], 0);
    // An offset not below the asked length is not used.
    EXPECT_EQ(InquiryFromVendorReply(r, 30).VendorIdent[0], 0);
}

TEST(RecordConversions, ApplyTwiceGivesTheInputBack) {
    RudizorNVMData nvm;
    // The bytes are numbered from 1, so after conversion each position shows which original byte
    // moved there. bytes[0] = 4 means the first four bytes were reversed, and bytes[73] = 77 means
    // the four from 73 to 76 were.
    auto* bytes = reinterpret_cast<BYTE*>(&nvm);
    std::iota(bytes, bytes + sizeof nvm, 1);
    const RudizorNVMData original = nvm;
    ConvertNVMDataByteOrder(nvm);
    EXPECT_EQ(bytes[0], 4);
    EXPECT_EQ(bytes[73], 77);  // roller count reversed
    EXPECT_EQ(bytes[16], 18);  // pairs swapped from 16 to 43
    EXPECT_EQ(bytes[42], 44);
    EXPECT_EQ(bytes[44], 45);  // single bytes stay
    EXPECT_EQ(bytes[70], 72);
    EXPECT_EQ(bytes[122], 124);
    EXPECT_EQ(bytes[124], 125);
    // Each swap is its own inverse, so a second call restores the original.
    ConvertNVMDataByteOrder(nvm);
    EXPECT_EQ(std::memcmp(&nvm, &original, sizeof nvm), 0);

    RudizorCalibrationFormat cal;
    auto* c = reinterpret_cast<BYTE*>(&cal);
    std::iota(c, c + sizeof cal, 1);
    const RudizorCalibrationFormat calOriginal = cal;
    ConvertCalibrationFormatByteOrder(cal);
    // From bytes numbered 1 up, PixelPerLine reads the first two as 0x0102, and TrueGrayGain, a
    // single byte, keeps the value 22 of its position.
    EXPECT_EQ(cal.PixelPerLine, 0x0102);
    EXPECT_EQ(cal.RedShadingTarget, 0x0A0B);
    EXPECT_EQ(cal.TrueGrayGain, 22);
    EXPECT_EQ(cal.TrueGrayDarkShading, 0x191A);
    ConvertCalibrationFormatByteOrder(cal);
    EXPECT_EQ(std::memcmp(&cal, &calOriginal, sizeof cal), 0);
}

TEST(SenseReply, FortyFourBytesAgainstAFixture) {
    const Bytes reply{0,    0,    0,    0,    0x70, 0x23, 0x99, 0x80, 0x04, 0x00, 0x00,
                      0x10, 0x00, 0,    0,    0,    0,    0,    0,    0xAA, 0x00, 0x09,
                      0xB0, 0xBB, 0x00, 0x0D, 0xB4, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF,
                      0x00, 0x00, 0x20, 0x00, 0,    0,    0,    0,    0,    0,    0};
    // The 44-byte reply is rearranged into the 32-byte record layout; vendorValue1 and
    // vendorValue2 each join three reply bytes high first, 00 09 B0 and 00 0D B4.
    const RudizorSenseData s = SenseFromVendorReply(reply);
    const BYTE expected[32] = {0x70, 0,    0x23, 0x00, 0x10, 0x00, 0x00, 0,    0,    0,    0,
                               0,    0x80, 0x04, 0,    0,    0,    0,    0x00, 0x20, 0x00, 0x00,
                               0x00, 0xB0, 0x09, 0x00, 0xB4, 0x0D, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(std::memcmp(&s, expected, 32), 0);
    EXPECT_TRUE(s.incorrectLength());
    EXPECT_EQ(s.vendorValue1(), 0x0009B0u);
    EXPECT_EQ(s.vendorValue2(), 0x000DB4u);
}

TEST(FormatHexBytes, TenBytesAtMost) {
    const Bytes eleven{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // Each byte is shown as 0x with two upper-case hex digits, commas between. At most ten are
    // shown, an eleventh adds " (...)", and no bytes give an empty string.
    EXPECT_EQ(FormatHexBytes(std::span(eleven).first(1)), u"0x01");
    EXPECT_EQ(FormatHexBytes(std::span(eleven).first(3)), u"0x01,0x02,0x03");
    EXPECT_EQ(FormatHexBytes(std::span(eleven).first(10)),
              u"0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x0A");
    EXPECT_EQ(FormatHexBytes(eleven), u"0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x0A (...)");
    EXPECT_EQ(FormatHexBytes({}), u"");
}

TEST(VendorBlocks, FlashImageSizeIsCheckedAndLCDEntriesCounted) {
    const BYTE byte = 0;
    // A size of 0xFFFFFFFF - 8 must be refused by its size alone, returning no value.
    EXPECT_FALSE(vendor::FlashRAMData(std::span<const BYTE>(&byte, 0xFFFFFFFFu - 8)).has_value());
    struct Case {
        std::size_t total, entries;
    };
    // Up to 266 bytes hold no entry and 267 hold one; each further entry needs 260 more, so 526 is
    // still one and 527 is two.
    for (const Case c : {Case{0, 0}, Case{266, 0}, Case{267, 1}, Case{526, 1}, Case{527, 2}})
        EXPECT_EQ(vendor::LCDStringEntryCount(c.total), c.entries) << c.total;
}

// The window block: each row sets descriptor fields and names the block bytes they give.
TEST(VendorBlocks, WindowBlockPacking) {
    // Distinct values place each field in the first 27 block bytes. XStart and YStart sit at 7 to
    // 14, width 10200 as 0x27D8 at 15 to 18, length 13200 as 0x3390 at 19 to 22, and resolutions
    // 300 and 600 at 23 to 26.
    RudizorWindowParameterList base{};
    base.DescriptorLength = 111;
    RudizorWindow& w = base.Window;
    w.XRes = 300;
    w.YRes = 600;
    w.XStart = 0x01020304;
    w.YStart = 0x05060708;
    w.Width = 10200;
    w.Length = 13200;
    const auto block = vendor::WindowBlock(base);
    const Bytes head(block.begin(), block.begin() + 27);
    EXPECT_EQ(head, (Bytes{0, 0, 2, 0,    96,   0x04, 0xB0, 1,    2,    3,    4,    5,    6,   7,
                           8, 0, 0, 0x27, 0xD8, 0,    0,    0x33, 0x90, 0x01, 0x2C, 0x02, 0x58}));
    EXPECT_EQ(block[50], 128);  // contrast and brightness 0 become 128
    EXPECT_EQ(block[51], 128);

    // Each case starts from an empty list, sets a few descriptor fields, and names block bytes
    // with their expected values.
    struct Case {
        const char* name;
        std::function<void(RudizorWindow&)> set;
        std::vector<std::pair<std::size_t, BYTE>> bytes;
    };
    // Colour divides PixelNum by 3, so 7200 gives 0x0960 = 2400 at bytes 29 and 30, while gray
    // keeps 2550 as 0x09F6. Byte 42 gives the mode: 128 colour, 1 line art, 2 dithered, 16 gray,
    // and 0 for ImageComp 3, which also zeroes byte 30.
    const Case cases[] = {
        {"colour, 7200 bytes per line",
         [](RudizorWindow& d) { d.ImageComp = 5, d.PixelNum = 7200; },
         {{27, 0}, {28, 0}, {29, 0x09}, {30, 0x60}, {37, 0x1C}, {38, 0x20}, {42, 128}}},
        {"line art",
         [](RudizorWindow& d) { d.ImageComp = 0, d.HiBytePixelNum = 1, d.PixelNum = 0x10; },
         {{28, 0x08}, {29, 0x00}, {30, 0x80}, {36, 0x01}, {38, 0x10}, {42, 1}}},
        {"dithered", [](RudizorWindow& d) { d.ImageComp = 1; }, {{42, 2}}},
        {"gray",
         [](RudizorWindow& d) { d.ImageComp = 2, d.PixelNum = 2550; },
         {{29, 0x09}, {30, 0xF6}, {42, 16}}},
        {"unknown mode", [](RudizorWindow& d) { d.ImageComp = 3, d.PixelNum = 100; }, {{30, 0}, {42, 0}}},
        {"lines",
         [](RudizorWindow& d) { d.HiByteLineNum = 2, d.LineNum = 0x0304; },
         {{32, 2}, {33, 3}, {34, 4}}},
        {"flatbed source", [](RudizorWindow& d) { d.ADF = 0x40; }, {{44, 0}}},
        {"duplex feeder", [](RudizorWindow& d) { d.ADF = 0xC0, d.SetCapEx1 = 0x18; }, {{44, 4}}},
        {"back side", [](RudizorWindow& d) { d.ADF = 0xC0, d.SetCapEx1 = 0x08; }, {{44, 5}}},
        {"front side", [](RudizorWindow& d) { d.ADF = 0xC0; }, {{44, 1}}},
        {"JPEG",
         [](RudizorWindow& d) { d.CompressType = 2, d.CompressArg = 3, d.JpegQuality = 80; },
         {{45, 3}, {46, 3}, {47, 80}}},
        {"JPEG without length detection", [](RudizorWindow& d) { d.CompressType = 3; }, {{45, 4}}},
        {"tone",
         [](RudizorWindow& d) {
             // Only the low byte of HalftoneNum 0x0127 reaches byte 52.
             d.Contrast = 90, d.Brightness = 140, d.HalftoneNum = 0x0127, d.Highlight = 250, d.Shadow = 5,
             d.Threshold = 77;
         },
         {{50, 90}, {51, 140}, {52, 0x27}, {53, 250}, {54, 5}, {56, 77}}},
        {"byte 55",
         [](RudizorWindow& d) { d.UseTrans = 0x40, d.ADF = 0x18, d.RIF = 0x83; },
         {{55, 0x20 | 0x06 | 1}}},
        {"ADF bits 4 and 5 both set are cleared", [](RudizorWindow& d) { d.ADF = 0x38; }, {{55, 0x02}}},
        {"pages and background",
         [](RudizorWindow& d) { d.PagesPerJob = 1, d.BackgroundLines = 9; },
         {{57, 0}, {58, 1}, {59, 9}}},
        {"double-feed on, stop", [](RudizorWindow& d) { d.MFDenable = 0x10; }, {{62, 0x18}}},
        {"double-feed on, continue",
         [](RudizorWindow& d) { d.MFDenable = 0x18, d.SetCapEx1 = 0x40; },
         {{62, 0x14}}},
        {"double-feed off", [](RudizorWindow& d) { d.SetCapEx1 = 0x04; }, {{62, 0x01}}},
        {"byte 63",
         [](RudizorWindow& d) {
             // Byte 63 works out as (4 + 0x71) * 16 + 16 + 1 = 0x761, cut to 0x61 by the BYTE
             // cast.
             d.MFDenable = 0x02, d.FeedFlags = 0x71, d.Reserved2[3] = 0x20, d.SetCapEx1 = 0x80;
         },
         {{63, static_cast<BYTE>((4 + 0x71) * 16 + 16 + 1)}, {64, 0xB0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RudizorWindowParameterList list{};
        c.set(list.Window);
        const auto b = vendor::WindowBlock(list);
        for (const auto& [at, value] : c.bytes)
            EXPECT_EQ(int(b[at]), int(value)) << "byte " << at;
        // In every case the block's bytes 65 to 95 stay zero.
        for (std::size_t at = 65; at < 96; ++at)
            EXPECT_EQ(b[at], 0) << at;
    }
    // WindowBlock changes its argument: ADF 0xB8 has bits 4 and 5 (0x30) both set, and they are
    // cleared, leaving 0x88.
    RudizorWindowParameterList list{};
    list.Window.ADF = 0xB8;
    vendor::WindowBlock(list);
    EXPECT_EQ(list.Window.ADF, 0x88);  // both bits cleared in the caller's list
}

}  // namespace
