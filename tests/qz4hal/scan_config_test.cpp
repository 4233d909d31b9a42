// The option text, the tone tables and the configuration paths against the stand-in.
#include <gtest/gtest.h>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>
#include "platform/registry/registry.h"
#include "qz4hal/scan_options.h"
#include "qz4hal/tone_table.h"
#include "tests/qz4hal/twain_wrap_fixture.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::LowBlock;
using kdx::testing::StandIn;
using kdx::testing::WrapFixture;

// Parse matches option names case-sensitively, and an unmatched or missing option keeps its
// default. BDR=0 and BDR=4 are taken, while BDR=7, BDR=x and an out-of-range RotateImage are
// ignored. In "RotateImage=3 RotateImage=1", the text after the space does not replace the 3.
TEST(CScanOptions, ParsesEachOption) {
    const CScanOptions none = CScanOptions::Parse("");
    EXPECT_FALSE(none.hasText);
    EXPECT_FALSE(none.bitDepthReduction);
    EXPECT_FALSE(none.colorDropout);
    EXPECT_FALSE(none.flipBackSide);
    EXPECT_EQ(none.rotateImage, 0);

    const CScanOptions all = CScanOptions::Parse(
        "AutoColorDetect=1;BDR=3;ColorDropout=2;Despeckle=1;AutoCrop=1;AutoDeskew=1;BlankPageRemoval=1;"
        "EdgeCleanup=1;RotateImage=4;FlipBackSide=0");
    EXPECT_TRUE(all.hasText);
    EXPECT_EQ(all.autoColorDetect, 1);
    EXPECT_EQ(all.bitDepthReduction, 3);
    EXPECT_EQ(all.colorDropout, 2);
    EXPECT_EQ(all.despeckle, 1);
    EXPECT_EQ(all.autoCrop, 1);
    EXPECT_EQ(all.autoDeskew, 1);
    EXPECT_EQ(all.blankPageRemoval, 1);
    EXPECT_EQ(all.edgeCleanup, 1);
    EXPECT_EQ(all.rotateImage, 4);
    EXPECT_EQ(all.flipBackSide, 0);

    struct Case {
        const char* text;
        std::optional<std::int32_t> bdr;
        std::int32_t rotate;
    };
    const Case kCases[] = {{"BDR=0", 0, 0},
                           {"BDR=4", 4, 0},
                           {"BDR=7", std::nullopt, 0},
                           {"BDR=x", std::nullopt, 0},
                           {"RotateImage=2", std::nullopt, 2},
                           {"RotateImage=99999999999", std::nullopt, 0},
                           {"rotateimage=2", std::nullopt, 0},
                           {"RotateImage=3 RotateImage=1", std::nullopt, 3}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        const CScanOptions options = CScanOptions::Parse(c.text);
        EXPECT_EQ(options.bitDepthReduction, c.bdr);
        EXPECT_EQ(options.rotateImage, c.rotate);
    }
    // A non-numeric ColorDropout and an empty FlipBackSide both come out as 0.
    EXPECT_EQ(CScanOptions::Parse("ColorDropout=junk").colorDropout, 0);
    EXPECT_EQ(CScanOptions::Parse("FlipBackSide=").flipBackSide, 0);
}

// At intensity 50 and contrast 50, ComputeToneTable gives the identity for both the 256-entry byte
// table and the 65536-entry 16-bit table. At 90 and 90 the table still never falls, but it reaches
// 255 by the midpoint.
TEST(ToneTable, ComputedTables) {
    std::vector<std::uint8_t> narrow(256);
    ASSERT_TRUE(ComputeToneTable(50, 50, narrow.data(), narrow.size()));
    std::vector<std::uint8_t> identity(256);
    std::iota(identity.begin(), identity.end(), 0);
    EXPECT_EQ(narrow, identity);

    std::vector<std::uint16_t> wide(65536);
    ASSERT_TRUE(ComputeToneTable(50, 50, wide.data(), wide.size()));
    for (std::size_t i = 0; i < wide.size(); ++i)
        ASSERT_EQ(wide[i], i);

    // Only the first entry is 7. Seeing it still 7 after the call shows that a 255-entry buffer is
    // refused before anything is written.
    std::uint8_t small[255] = {7};
    EXPECT_FALSE(ComputeToneTable(50, 50, small, sizeof small));
    EXPECT_EQ(small[0], 7);

    ASSERT_TRUE(ComputeToneTable(90, 90, narrow.data(), narrow.size()));
    EXPECT_TRUE(std::is_sorted(narrow.begin(), narrow.end()));
    EXPECT_EQ(narrow[0], 0);
    EXPECT_EQ(narrow[128], 255);  // shifted far up and steep
    EXPECT_EQ(narrow[255], 255);
}

// With first argument 1, BuildToneTable copies kQZ4FixedToneTable whatever Intensity and Contrast
// hold. It refuses a buffer shorter than 256 bytes.
TEST(ToneTable, TheFixedTableIgnoresTheRecord) {
    CTWAINwrapOver wrap;
    _QZSCANINFO info{};
    info.Intensity = info.Contrast = 90;
    std::uint8_t table[256] = {};
    ASSERT_TRUE(wrap.BuildToneTable(1, &info, table, sizeof table));
    EXPECT_EQ(std::vector<std::uint8_t>(table, table + 256),
              std::vector<std::uint8_t>(kQZ4FixedToneTable, kQZ4FixedToneTable + 256));
    EXPECT_EQ(table[0], 64);
    EXPECT_EQ(table[86], 157);
    EXPECT_EQ(table[232], 255);
    EXPECT_FALSE(wrap.BuildToneTable(1, &info, table, 255));
}

// TuneGammaCurve changes the table only when the value Enabled under the key created below is the
// DWORD 1. No key, 0, 2 and the string "1" all leave the identity table unchanged. Even when
// enabled, intensity 50 changes nothing.
TEST(ToneTable, TuningFollowsTheRegistrySwitch) {
    kdx::testing::TempPrefix prefix;
    std::uint8_t identity[256];
    std::iota(identity, identity + 256, 0);
    // Each call starts from a fresh copy of the identity table, so results never build on one
    // another.
    auto tuned = [&](std::int32_t intensity) {
        std::vector<std::uint8_t> table(identity, identity + 256);
        TuneGammaCurve(table.data(), intensity, 50);
        return table;
    };
    const std::vector<std::uint8_t> unchanged(identity, identity + 256);
    EXPECT_EQ(tuned(100), unchanged);  // no key

    plat::HKEY key = nullptr;
    ASSERT_EQ(plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE,
                                    u"SOFTWARE\\Brantomel\\Zentrova 4.0\\Global\\TuneGammaForXIR", 0, nullptr,
                                    0, plat::KEY_ALL_ACCESS | plat::KEY_WOW64_64KEY, nullptr, &key, nullptr),
              0);
    auto setDword = [&](plat::DWORD value) {
        ASSERT_EQ(plat::RegSetValueExW(key, u"Enabled", 0, plat::REG_DWORD,
                                       reinterpret_cast<plat::BYTE*>(&value), sizeof value),
                  0);
    };
    setDword(0);
    EXPECT_EQ(tuned(100), unchanged);
    setDword(2);
    EXPECT_EQ(tuned(100), unchanged);
    const char16_t one[] = u"1";
    ASSERT_EQ(plat::RegSetValueExW(key, u"Enabled", 0, plat::REG_SZ, reinterpret_cast<const plat::BYTE*>(one),
                                   sizeof one),
              0);
    EXPECT_EQ(tuned(100), unchanged);
    setDword(1);
    EXPECT_EQ(tuned(50), unchanged);
    // Intensity 100 raises the curve: no entry falls below its index, and entry 64 goes above 200.
    const std::vector<std::uint8_t> brighter = tuned(100);
    for (int x = 0; x < 255; ++x)
        EXPECT_GE(brighter[x], x);
    EXPECT_GT(brighter[64], 200);
    plat::RegCloseKey(key);
}

// SetUp opens the wrapper against the fixture's source and records the log size. This way sets
// sees only lines written after the open.
class ScanConfig : public WrapFixture {
  protected:
    void SetUp() override {
        WrapFixture::SetUp();
        ASSERT_EQ(open(), QZHARDWARE_STATUS_OK);
        // from_ is the first log index that sets examines. Tests move it forward before each
        // Config they want to inspect on its own.
        from_ = source_.log().size();
    }
    // The SET lines of the configuration run.
    std::vector<std::string> sets() const {
        std::vector<std::string> lines;
        const auto all = source_.log();
        for (std::size_t i = from_; i < all.size(); ++i)
            if (all[i].find("/SET") != std::string::npos)
                lines.push_back(all[i].substr(all[i].find("/SET") + 5));
        return lines;
    }
    std::size_t from_ = 0;
};

TEST_F(ScanConfig, BlackAndWhiteDefaults) {
    // Config on the fixture's record must send this exact sequence, and the order is part of the
    // check. Some capabilities, such as 0x0101, 0x1106 and 0x1002, are set twice. The geometry
    // line is the only one without a capability number. Config also writes the window extents and
    // WidthBytes back into info_.
    ASSERT_EQ(wrap_->Config(&info_), QZHARDWARE_STATUS_OK);
    EXPECT_EQ(sets(), (std::vector<std::string>{
                          "0x100B BOOL ONEVALUE 0",   "0x0103 UINT16 ONEVALUE 2", "0x103B BOOL ONEVALUE 0",
                          "0x1002 BOOL ONEVALUE 1",   "0x0001 INT16 ONEVALUE -1", "0x1013 BOOL ONEVALUE 0",
                          "0x0101 UINT16 ONEVALUE 0", "0x1106 UINT16 ONEVALUE 3", "0x1123 FIX32 ONEVALUE 127",
                          "0x0101 UINT16 ONEVALUE 0", "0x0100 UINT16 ONEVALUE 0", "0x1118 FIX32 ONEVALUE 300",
                          "0 0 8.5 11 1 1 1",         "0x8035 BOOL ONEVALUE 0",   "0x1046 UINT16 ARRAY empty",
                          "0x1150 BOOL ONEVALUE 0",   "0x1158 BOOL ONEVALUE 0",   "0x1151 BOOL ONEVALUE 0",
                          "0x1159 BOOL ONEVALUE 0",   "0x1134 INT32 ONEVALUE -2", "0x8036 INT32 ONEVALUE 0",
                          "0x1106 UINT16 ONEVALUE 3", "0x1121 FIX32 ONEVALUE 0",  "0x1101 FIX32 ONEVALUE 0",
                          "0x1103 FIX32 ONEVALUE 0",  "0x1002 BOOL ONEVALUE 1"}));
    EXPECT_EQ(info_.Window.xExtent, 2550);
    EXPECT_EQ(info_.Window.yExtent, 3300);
    EXPECT_EQ(info_.WidthBytes, 320);
}

// The RGB response line of the fixed table in all three channels: index, red, green, blue per entry.
std::string fixedRgbResponse() {
    std::string hex;
    char entry[9];
    for (int i = 0; i < 256; ++i) {
        const unsigned t = kQZ4FixedToneTable[i];
        std::snprintf(entry, sizeof entry, "%02X%02X%02X%02X", static_cast<unsigned>(i), t, t, t);
        hex += entry;
    }
    return hex;
}

// Each case copies the fixture record, changes the fields of one mode, and compares the full SET
// sequence after the shared five-line head.
TEST_F(ScanConfig, SetLogGoldens) {
    struct Case {
        const char* name;
        _QZSCANMODE dataType;
        std::int32_t pixelBits, supported, autoBack, scanDirection, endorser, duplex;
        std::vector<std::string> golden;
    };
    const std::string head[] = {"0x100B BOOL ONEVALUE 0", "0x0103 UINT16 ONEVALUE 2",
                                "0x103B BOOL ONEVALUE 0", "0x1002 BOOL ONEVALUE 1",
                                "0x0001 INT16 ONEVALUE -1"};
    auto golden = [&](std::initializer_list<std::string> rest) {
        std::vector<std::string> lines(std::begin(head), std::end(head));
        lines.insert(lines.end(), rest);
        return lines;
    };
    // The XIR case differs from plain colour in four places: quality 80 instead of 0, the extra
    // 0x8067 and 0x808B lines, 0x1158 set to 1, and 0x1149 followed by the RGB response. The ADF
    // duplex case sets 0x1013 to 1, sends 0x1046 as a single value, and adds 0x1049, 0x1007 and
    // the endorser value 3 under 0x8062.
    const Case kCases[] = {
        {"colour JPEG quality 0 in XIR mode", QZSCANMODE_COLOR, 24, QZSCANMODE_USE_XIR_GAMMA, 0, 0, 0, 0,
         golden({"0x1013 BOOL ONEVALUE 0",   "0x0101 UINT16 ONEVALUE 2",  "0x0100 UINT16 ONEVALUE 6",
                 "0x806C BOOL ONEVALUE 1",   "0x1153 INT16 ONEVALUE 80",  "0x1118 FIX32 ONEVALUE 300",
                 "0x8067 UINT16 ONEVALUE 2", "0x808B BOOL ONEVALUE 1",    "0 0 8.5 11 1 1 1",
                 "0x8035 BOOL ONEVALUE 0",   "0x1046 UINT16 ARRAY empty", "0x1150 BOOL ONEVALUE 0",
                 "0x1158 BOOL ONEVALUE 1",   "0x1151 BOOL ONEVALUE 0",    "0x1159 BOOL ONEVALUE 0",
                 "0x1134 INT32 ONEVALUE -2", "0x8036 INT32 ONEVALUE 0",   "0x1106 UINT16 ONEVALUE 3",
                 "0x1121 FIX32 ONEVALUE 0",  "0x1101 FIX32 ONEVALUE 0",   "0x1103 FIX32 ONEVALUE 0",
                 "0x1149 UINT16 ONEVALUE 0", fixedRgbResponse(),          "0x1002 BOOL ONEVALUE 1"})},
        {"colour JPEG quality 0", QZSCANMODE_COLOR, 24, 0, 0, 0, 0, 0,
         golden({"0x1013 BOOL ONEVALUE 0",   "0x0101 UINT16 ONEVALUE 2", "0x0100 UINT16 ONEVALUE 6",
                 "0x806C BOOL ONEVALUE 1",   "0x1153 INT16 ONEVALUE 0",  "0x1118 FIX32 ONEVALUE 300",
                 "0 0 8.5 11 1 1 1",         "0x8035 BOOL ONEVALUE 0",   "0x1046 UINT16 ARRAY empty",
                 "0x1150 BOOL ONEVALUE 0",   "0x1158 BOOL ONEVALUE 0",   "0x1151 BOOL ONEVALUE 0",
                 "0x1159 BOOL ONEVALUE 0",   "0x1134 INT32 ONEVALUE -2", "0x8036 INT32 ONEVALUE 0",
                 "0x1106 UINT16 ONEVALUE 3", "0x1121 FIX32 ONEVALUE 0",  "0x1101 FIX32 ONEVALUE 0",
                 "0x1103 FIX32 ONEVALUE 0",  "0x1002 BOOL ONEVALUE 1"})},
        {"ADF duplex with double feed and endorser 3", QZSCANMODE_BITONAL, 1, 0, 0x100, 1, 3, 1,
         golden({"0x1013 BOOL ONEVALUE 1",    "0x0101 UINT16 ONEVALUE 0", "0x1106 UINT16 ONEVALUE 3",
                 "0x1123 FIX32 ONEVALUE 127", "0x0101 UINT16 ONEVALUE 0", "0x0100 UINT16 ONEVALUE 0",
                 "0x1118 FIX32 ONEVALUE 300", "0 0 8.5 11 1 1 1",         "0x8035 BOOL ONEVALUE 0",
                 "0x1046 UINT16 ONEVALUE 0",  "0x1049 UINT16 ONEVALUE 1", "0x1007 BOOL ONEVALUE 0",
                 "0x8062 UINT16 ONEVALUE 3",  "0x1150 BOOL ONEVALUE 0",   "0x1158 BOOL ONEVALUE 0",
                 "0x1151 BOOL ONEVALUE 0",    "0x1159 BOOL ONEVALUE 0",   "0x1134 INT32 ONEVALUE -2",
                 "0x8036 INT32 ONEVALUE 0",   "0x1106 UINT16 ONEVALUE 3", "0x1121 FIX32 ONEVALUE 0",
                 "0x1101 FIX32 ONEVALUE 0",   "0x1103 FIX32 ONEVALUE 0",  "0x1002 BOOL ONEVALUE 1"})},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Moving from_ here limits sets to this case's Config, even though the fixture's source is
        // shared across cases.
        from_ = source_.log().size();
        _QZSCANINFO info = info_;
        info.DataType = c.dataType;
        info.PixelBits = c.pixelBits;
        // Rounds bits up to whole bytes. At 24 bits, (2550 × 24 + 7) / 8 = 7650; at 1 bit, (2550 +
        // 7) / 8 = 319.
        info.WidthBytes = (2550 * c.pixelBits + 7) / 8;
        info.Compression = c.dataType == QZSCANMODE_COLOR ? 1 : 0;  // JPEG with quality 0
        info.SupportedDataTypes = c.supported;
        info.AutoBack = c.autoBack;
        info.ScanDirection = c.scanDirection;
        info.Endorser = c.endorser;
        info.Duplex = c.duplex;
        ASSERT_EQ(wrap_->Config(&info), QZHARDWARE_STATUS_OK);
        EXPECT_EQ(sets(), c.golden);
    }
}

TEST_F(ScanConfig, ResolutionFallsBackToAnAcceptedValue) {
    // The source is scripted to answer the resolution query as an enumeration, so a value it does
    // not list must be replaced by one it does.
    source_.script("kind=0x1118,GET,ENUMERATION");
    struct Case {
        std::int32_t asked;
        const char* sent;
    };
    // The stand-in's range 75..600 step 75 lists 75, 150, ..., 600.
    const Case kCases[] = {{400, "0x1118 FIX32 ONEVALUE 450"}, {700, "0x1118 FIX32 ONEVALUE 600"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.asked);
        from_ = source_.log().size();
        info_.Xresolution = c.asked;
        info_.Window = {0, 0, 100, 100};
        ASSERT_EQ(wrap_->Config(&info_), QZHARDWARE_STATUS_OK);
        const auto lines = sets();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.sent), lines.end());
    }
    // Once SET on 0x1118 is scripted to fail, Config returns FAIL both for 400 and for a requested
    // resolution of 0.
    source_.script("failcap=0x1118,SET,1,10");
    info_.Xresolution = 400;
    EXPECT_EQ(wrap_->Config(&info_), QZHARDWARE_STATUS_FAIL);
    info_.Xresolution = 0;
    EXPECT_EQ(wrap_->Config(&info_), QZHARDWARE_STATUS_FAIL);
}

// Each case opens a new wrapper on a new source and scripts one failing SET only after the open,
// so the open itself is unaffected. The expected status shows each step's rule. A failure on
// 0x100B is returned. A failure on 0x8035 stops Config only when its last scripted number is 1. A
// failure on 0x806C is passed over for 13 and 15, but returned for 20.
TEST_F(ScanConfig, StepsFailByTheirRule) {
    struct Case {
        const char* script;
        std::uint32_t status;
    };
    const Case kCases[] = {
        {"failcap=0x100B,SET,1,20", 0xC0000005},  // return on error
        {"failcap=0x8035,SET,1,20", 0},           // bummer aborts, other errors pass
        {"failcap=0x8035,SET,1,1", 0xC0000000},  {"failcap=0x806C,SET,1,13", 0},
        {"failcap=0x806C,SET,1,15", 0},          {"failcap=0x806C,SET,1,20", 0xC0000005},
    };
    info_.Compression = 0x500004;  // JPEG data wanted, quality 80
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.script);
        StandIn source;
        // Locals are destroyed in reverse order, so this wrapper is torn down before the source
        // declared above it.
        CTWAINwrap wrap;
        ASSERT_EQ(wrap.Open(&info_, StandIn::path().c_str()), QZHARDWARE_STATUS_OK);
        source.script(c.script);
        _QZSCANINFO info = info_;
        EXPECT_EQ(static_cast<std::uint32_t>(wrap.Config(&info)), c.status);
    }
}

TEST_F(ScanConfig, OptionsXirAndGeometry) {
    LowBlock text("AutoCrop=1;RotateImage=4;FlipBackSide=1");
    // The option text reaches Config through info_.Value, which LowBlock provides.
    info_.Value = text.value();
    info_.DataType = QZSCANMODE_GREY;
    info_.PixelBits = 8;
    info_.SupportedDataTypes = QZSCANMODE_USE_XIR_GAMMA;
    info_.AutoBack = 0x900;
    info_.ScanDirection = 1;
    info_.Endorser = 3;
    info_.Compression = 1;
    info_.Window = {100, 0, 300, 40000};  // 200 pixels wide, 40000 rows
    ASSERT_EQ(wrap_->Config(&info_), QZHARDWARE_STATUS_OK);
    const auto lines = sets();
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("0x1153 INT16 ONEVALUE 80"));  // quality 0 in XIR mode
    EXPECT_TRUE(has("0x806C BOOL ONEVALUE 1"));
    EXPECT_TRUE(has("0x8067 UINT16 ONEVALUE 2"));
    EXPECT_TRUE(has("0x808B BOOL ONEVALUE 1"));
    EXPECT_TRUE(has("0x8046 BOOL ONEVALUE 1"));  // 133 inches is longer than the bed
    EXPECT_TRUE(has("0x8087 BOOL ONEVALUE 0"));
    EXPECT_TRUE(has("0x1046 UINT16 ONEVALUE 0"));
    EXPECT_TRUE(has("0x1049 UINT16 ONEVALUE 1"));
    EXPECT_TRUE(has("0x1007 BOOL ONEVALUE 0"));
    EXPECT_TRUE(has("0x8062 UINT16 ONEVALUE 3"));
    EXPECT_TRUE(has("0x1152 BOOL ONEVALUE 1"));
    // FlipBackSide=1 in the option text does not produce a SET of 0x807B to 1.
    EXPECT_FALSE(has("0x807B BOOL ONEVALUE 1"));
    EXPECT_TRUE(has("0x1149 UINT16 ONEVALUE 1"));
    EXPECT_TRUE(has("0x1101 FIX32 ONEVALUE 0"));
    // The minimum width of 2 inches at 300 dpi makes the window 600 pixels wide.
    EXPECT_EQ(info_.WidthPixels, 600);
    // The requested window, 200 pixels wide at xPos 100, is widened to the 600-pixel minimum and
    // moved to column 0. Its 40000 rows are kept.
    EXPECT_EQ(info_.Window.xPos, 0);
    EXPECT_EQ(info_.Window.xExtent, 600);
    EXPECT_EQ(info_.Window.yExtent, 40000);
    // At 300 dpi, 600 pixels are 600 / 300 = 2 inches wide and 40000 rows are 40000 / 300 =
    // 133.333 inches long.
    EXPECT_TRUE(has("0 0 2 133.333 1 1 1"));
    std::string gray;
    // Keeps the last grey response set anywhere in the log. The + 23 strips the
    // "IMAGE/GRAYRESPONSE/SET " prefix.
    for (const std::string& line : source_.log())
        if (line.starts_with("IMAGE/GRAYRESPONSE/SET ")) gray = line.substr(23);
    // 2048 characters are 256 entries of eight hex digits, the same layout as fixedRgbResponse. So
    // the first 16 characters are entries 0 and 1, each with table value 0x40.
    ASSERT_EQ(gray.size(), 2048u);
    EXPECT_EQ(gray.substr(0, 16), "0040404001404040");  // the fixed table
}

// With Value at kQZDSDataGuardFirst, ConfigDSData sends no custom data and clears Value. With
// kQZDSDataGuardSecond, the bytes behind the handle in Mirror are sent, counted by Negative (3
// here, giving "3 010203"). The record's hardware, resolution, geometry, depth and direction are
// then read back from the source. When GETCURRENT on 0x1003 fails, the read-back makes
// ConfigDSData return FAIL.
TEST_F(ScanConfig, CustomDataAndReadBacks) {
    const plat::HGLOBAL data = plat::GlobalAlloc(plat::GHND, 3);
    std::memcpy(plat::GlobalLock(data), "\x01\x02\x03", 3);
    plat::GlobalUnlock(data);
    info_.Value = static_cast<std::int32_t>(kQZDSDataGuardFirst);
    info_.Negative = 0;
    info_.Mirror = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(data));
    ASSERT_EQ(wrap_->ConfigDSData(&info_), QZHARDWARE_STATUS_OK);
    EXPECT_EQ(info_.Value, 0);
    EXPECT_TRUE(logOf("CONTROL/CUSTOMDSDATA").empty());

    info_.Value = static_cast<std::int32_t>(kQZDSDataGuardSecond);
    info_.Negative = 3;
    info_.Duplex = 1;
    ASSERT_EQ(wrap_->ConfigDSData(&info_), QZHARDWARE_STATUS_OK);
    EXPECT_EQ(logOf("CONTROL/CUSTOMDSDATA"), (std::vector<std::string>{"CONTROL/CUSTOMDSDATA/SET 3 010203"}));
    EXPECT_EQ(info_.Duplex, 1);  // synchronised and read back
    EXPECT_EQ(info_.ScanHardware, QZSCANHRDW_ADF);
    EXPECT_EQ(info_.Xresolution, 300);
    EXPECT_EQ(info_.Window.xExtent, 2550);
    EXPECT_EQ(info_.Window.yExtent, 3300);
    EXPECT_EQ(info_.Lines, 3300);
    EXPECT_EQ(info_.PixelBits, 24);
    EXPECT_EQ(info_.WidthBytes, 7652);
    EXPECT_EQ(info_.AutoBack & 0x300, 0x100);
    EXPECT_EQ(info_.ScanDirection, 0);
    plat::GlobalFree(data);

    source_.script("failcap=0x1003,GETCURRENT,1,1");
    EXPECT_EQ(wrap_->ConfigDSData(&info_), QZHARDWARE_STATUS_FAIL);
}

}  // namespace

namespace {

// readBack opens a fresh wrapper and source, scripts the source only after the open, and runs
// ConfigDSData on the caller's record. It keeps a copy of the log, so setsOf can pick out the SETs
// of chosen capabilities in order.
class DSDataReadBack : public ScanConfig {
  protected:
    // The SET lines of the last read-back for the given capabilities, in order.
    std::vector<std::string> setsOf(std::initializer_list<std::string> caps) const {
        std::vector<std::string> lines;
        for (std::size_t i = from_; i < log_.size(); ++i)
            for (const std::string& cap : caps)
                if (log_[i].find("/SET " + cap + " ") != std::string::npos)
                    lines.push_back(log_[i].substr(log_[i].find("/SET") + 5));
        return lines;
    }
    // ConfigDSData on a freshly reset source scripted with `script` after the open.
    _QZSTATUS readBack(const std::string& script, _QZSCANINFO& info) {
        StandIn source;
        CTWAINwrap wrap;
        EXPECT_EQ(wrap.Open(&info_, StandIn::path().c_str()), QZHARDWARE_STATUS_OK);
        source.script(script);
        // from_ is taken after the script is applied, so only lines written by ConfigDSData are
        // searched.
        from_ = source_.log().size();
        const _QZSTATUS status = wrap.ConfigDSData(&info);
        log_ = source_.log();
        return status;
    }
    std::vector<std::string> log_;
};

// The read-back of 0x1003 decides the hardware. A value of 1 gives ADF, or SHEETFED when Sheetfed
// is set or 0x1002 reads 0. A value of 0 without Flatbed gives the ADF_EMPTY status. With Flatbed
// and 0x103B at 1, the result is FLATBED, unless the endorser path applies or 0x1003 reads 1, and
// 0x1002 is set to TRUE.
TEST_F(DSDataReadBack, PaperSource) {
    struct Case {
        const char* script;
        std::int32_t flatbed, sheetfed;
        std::uint32_t status;
        _QZSCANHRDW hardware;
        std::int32_t endorser;
        bool feederSet;  // CAP_FEEDERENABLED set TRUE for the sensing source
    };
    const Case kCases[] = {
        {"current=0x1003,1", 0, 0, QZHARDWARE_STATUS_OK, QZSCANHRDW_ADF, 0, false},
        {"current=0x1003,1", 0, 1, QZHARDWARE_STATUS_OK, QZSCANHRDW_SHEETFED, 0, false},
        {"current=0x1003,0", 0, 0, QZHARDWARE_STATUS_ADF_EMPTY, QZSCANHRDW_SHEETFED, 0, false},
        {"itemtype=0x1003,UINT16", 0, 0, QZHARDWARE_STATUS_OK, QZSCANHRDW_SHEETFED, 0, false},
        {"current=0x1003,0\ncurrent=0x1007,0\ncurrent=0x8062,5", 0, 0, QZHARDWARE_STATUS_OK,
         QZSCANHRDW_SHEETFED, 5, false},
        {"current=0x1002,0\ncurrent=0x1003,1", 0, 0, QZHARDWARE_STATUS_OK, QZSCANHRDW_SHEETFED, 0, false},
        {"current=0x1003,0\ncurrent=0x103B,1\ncurrent=0x1002,0", 1, 0, QZHARDWARE_STATUS_OK,
         QZSCANHRDW_FLATBED, 0, true},
        {"current=0x1003,0\ncurrent=0x103B,1\ncurrent=0x1007,0\ncurrent=0x8062,2", 1, 0, QZHARDWARE_STATUS_OK,
         QZSCANHRDW_SHEETFED, 2, true},
        {"current=0x1003,1\ncurrent=0x103B,1\ncurrent=0x1002,0", 1, 0, QZHARDWARE_STATUS_OK, QZSCANHRDW_ADF,
         0, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.script);
        _QZSCANINFO info = info_;
        info.Flatbed = c.flatbed;
        info.Sheetfed = c.sheetfed;
        // Without `Sheetfed` only the read-back of the paper source moves it from SHEETFED.
        info.ScanHardware = c.sheetfed ? QZSCANHRDW_FLATBED : QZSCANHRDW_SHEETFED;
        // Endorser starts at 9, so every case shows it rewritten. It becomes 0 unless the script
        // sets 0x1007 to 0, in which case it takes the value of 0x8062.
        info.Endorser = 9;
        EXPECT_EQ(static_cast<std::uint32_t>(readBack(c.script, info)), c.status);
        EXPECT_EQ(info.ScanHardware, c.hardware);
        EXPECT_EQ(info.Endorser, c.endorser);
        EXPECT_EQ(setsOf({"0x1002"}), c.feederSet ? std::vector<std::string>{"0x1002 BOOL ONEVALUE 1"}
                                                  : std::vector<std::string>{});
    }
}

// With Compression 1, ConfigDSData sets JPEG through 0x0100 and 0x806C in the flatbed, front and
// gray colour modes, never in mono, and then sets 0x8021 back to the mode before the walk. Each
// scripted line adds one mode SET before the walk and moves the mode the walk returns to.
TEST_F(DSDataReadBack, ModeWalks) {
    struct Case {
        const char* script;
        std::vector<std::string> modeSets;
    };
    const std::string flatbed = "0x8021 STR255 ONEVALUE \"Flatbed Color\"";
    const std::string front = "0x8021 STR255 ONEVALUE \"ADF Front Color\"";
    const std::string mono = "0x8021 STR255 ONEVALUE \"ADF Duplex Mono\"";
    const std::string gray = "0x8021 STR255 ONEVALUE \"ADF Duplex Gray\"";
    const std::string jpeg = "0x0100 UINT16 ONEVALUE 6";
    const std::string jpegData = "0x806C BOOL ONEVALUE 1";
    // The compression walk over every mode but the mono one, then the mode current before it again.
    auto compression = [&](const std::string& before) {
        return std::vector<std::string>{flatbed,  jpeg, jpegData, front,    jpeg,
                                        jpegData, gray, jpeg,     jpegData, before};
    };
    auto walk = [&](std::initializer_list<std::string> paper, const std::string& before) {
        std::vector<std::string> lines(paper);
        const auto rest = compression(before);
        lines.insert(lines.end(), rest.begin(), rest.end());
        return lines;
    };
    const Case kCases[] = {
        {"", compression(front)},
        {"current=0x8021,0", walk({front}, front)},
        {"current=0x8021,0\ncamera=1,0", walk({front, mono}, mono)},
        {"current=0x8021,0\ncamera=1,0\ncamera=2,0\ncamera=3,0", walk({front, mono, gray}, gray)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.script);
        _QZSCANINFO info = info_;
        info.Compression = 1;
        ASSERT_EQ(readBack(c.script, info), QZHARDWARE_STATUS_OK);
        EXPECT_EQ(setsOf({"0x8021", "0x0100", "0x806C"}), c.modeSets);
        // The walk leaves the record's Compression at the value the caller asked for.
        EXPECT_EQ(info.Compression, 1);
    }
}

TEST_F(DSDataReadBack, SourceFlag) {
    // Indexed by the scripted value of 0x8050. Values 1 and 3 set bit 0x4000 in AutoBack, while 0,
    // 2 and 4 leave it clear.
    const std::int32_t kBit[] = {0, 0x4000, 0, 0x4000, 0};
    for (std::int32_t flag = 0; flag <= 4; ++flag) {
        SCOPED_TRACE(flag);
        _QZSCANINFO info = info_;
        ASSERT_EQ(readBack("current=0x8050," + std::to_string(flag), info), QZHARDWARE_STATUS_OK);
        EXPECT_EQ(info.AutoBack & 0x4000, kBit[flag]);
    }
}

}  // namespace
