/*
 * Tests the settings object as a whole, through the fixture. Each Settings test opens the object
 * on the test device and clears the log. It then sends client XML documents to SetCurrent and
 * inspects the results: the supported and current documents through XPath, the window descriptors
 * built from them, the result codes, the log lines and the cached device records. AdfDocument and
 * the small lambdas build the client documents. DisabledButtons tests skip the shared open, so
 * they can change the registry or the device records before calling Init themselves.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "lld/settings/power_time_limits.h"
#include "lld/settings/xml_resources.h"
#include "platform/base/utf.h"
#include "platform/com/bstr.h"
#include "tests/lld/settings/settings_fixture.h"
#include "tests/platform/registry/registry_test_support.h"

namespace {

using kdx::testing::SettingsTest;

const std::u16string kTrayMono =
    u"/Scanner/DocumentSources/List/Item[@ID=\"Tray\"]/ImageSources/List/Item[@ID=\"Front2\"]/Streams/List/"
    u"Item[@ID=\"Mono3\"]";
const std::u16string kAdfColour =
    u"/Scanner/DocumentSources/List/Item[@ID=\"ADF\"]/ImageSources/List/Item[@ID=\"Front1\"]/Streams/List/"
    u"Item[@ID=\"Color1\"]";

// Copies the raw bytes of the window record, padding included, so that whole records can be
// compared byte for byte.
std::vector<BYTE> Bytes(const RudizorWindow& w) {
    const auto* p = reinterpret_cast<const BYTE*>(&w);
    return {p, p + sizeof(w)};
}

// A client document that sets the ADF alone, with one stream per side.
std::u16string AdfDocument(const std::u16string& frontStream, const std::u16string& backStream,
                           const std::u16string& resolution, const std::u16string& jpeg) {
    // Builds one set stream item whose resolution enum holds the given value as current. The
    // JPEGTransfer format is added only when jpeg is non-empty, so the Mono cases send no format
    // element at all.
    auto streamItem = [&](const std::u16string& id) {
        std::u16string item = u"<Item Name=\"Stream\" ID=\"" + id +
                              u"\" IsSet=\"true\"><Resolutions><Enum><Value IsCurrent=\"true\">" +
                              resolution + u"</Value></Enum></Resolutions>";
        if (!jpeg.empty())
            item += u"<Format><JPEGTransfer><Enum><Value IsCurrent=\"true\">" + jpeg +
                    u"</Value></Enum></JPEGTransfer></Format>";
        return item + u"</Item>";
    };
    std::u16string doc =
        u"<Scanner><DocumentSources><List><Item Name=\"DocumentSource\" ID=\"ADF\" "
        u"IsSet=\"true\"><ImageSources><List>"
        u"<Item Name=\"ImageSource\" ID=\"Front1\" IsSet=\"true\"><Streams><List>" +
        streamItem(frontStream) + u"</List></Streams></Item>";
    // An empty backStream means simplex: only the Front1 image source is sent, with no Back1.
    if (!backStream.empty())
        doc += u"<Item Name=\"ImageSource\" ID=\"Back1\" IsSet=\"true\"><Streams><List>" +
               streamItem(backStream) + u"</List></Streams></Item>";
    return doc + u"</List></ImageSources></Item></List></DocumentSources></Scanner>";
}

// Every test here starts from an opened object with an empty log, so log checks see only the
// messages from the test's own calls.
class Settings : public SettingsTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenOnTestDevice());
        logger_.clear();
    }

    // A fresh open: the device records cached again, the documents back to their defaults.
    bool Reopen() {
        // Passes the same records and version strings as OpenOnTestDevice, but does not reload the
        // time-out limits; those stay as SetUp loaded them.
        return settings_.Init(kdx::testing::TestInquiry(), kdx::testing::TestNVMData(), u"2, 0, 0, 7",
                              u"1, 0, 0, 1", &driver_);
    }

    std::u16string SupportedText(const std::u16string& path) { return TextOf(*Supported(), path.c_str()); }
    // Parses a fresh supported document on each call, so the result reflects every SetCurrent made
    // before it. "<missing>" covers both an absent node and an absent attribute.
    std::u16string SupportedAttribute(const std::u16string& path, const char16_t* name) {
        auto store = Supported();
        plat::Bstr value;
        if (!store->SetContext(path.c_str()) || !store->GetAttribute(name, value)) return u"<missing>";
        return std::u16string(value.view());
    }
};

// The dates come out as zero-padded "year month day" text: BornYear 2021, BornMonth 3 and BornDay
// 5 give "2021 03 05".
TEST_F(Settings, InitWritesTheDeviceValuesIntoHardwareSettings) {
    auto store = Supported();
    const std::pair<const char16_t*, const char16_t*> kTexts[] = {
        {u"//HardwareSettings/ProductName", u"Telqa Orvandel"},
        {u"//HardwareSettings/VendorName", u"Telqa Incorporated"},
        {u"//HardwareSettings/ModelID", u"1249"},
        {u"//HardwareSettings/VendorID", u"59858"},
        {u"//HardwareSettings/ScannerModel", u"KDX"},
        {u"//HardwareSettings/SerialNumber", u"KDX0012345"},
        {u"//HardwareSettings/FirmwareVersion", u"1.23"},
        {u"//HardwareSettings/DriverVersion", u"1, 0, 0, 1"},
        {u"//HardwareSettings/TWAINDSVersion", u"2, 0, 0, 7"},
        {u"//HardwareSettings/DateOfManufacture", u"2021 03 05"},
        {u"//HardwareSettings/DateOfFirstScan", u"2022 11 30"},
        {u"//HardwareSettings/DatOfFirstScan", u"0000 00 00"},
        {u"//HardwareSettings/PadScanCount", u"11"},
        {u"//HardwareSettings/RollerScanCount", u"77"},
        {u"//HardwareSettings/ADFSimplexCount", u"500"},
        {u"//HardwareSettings/ADFDuplexCount", u"300"},
        {u"//HardwareSettings/ClearRollerScanCount", u"200"},  // 500 + 300 - 600
        {u"//HardwareSettings/ADFJamCount", u"2"},
        {u"//HardwareSettings/CanUpdateFirmware", u"0"},
        {u"//HardwareSettings/SleepTimeout/Range/Value", u"15"},
        {u"//HardwareSettings/OffTimeout/Range/Value", u"0"},
    };
    for (const auto& [path, text] : kTexts) {
        // Names the path in the trace, so a failure shows which entry of the table differed.
        SCOPED_TRACE(plat::toUtf8(path));
        EXPECT_EQ(TextOf(*store, path), text);
    }
    // Counters the description does not carry are not added.
    EXPECT_FALSE(store->SetContext(u"//HardwareSettings/ADFMultifeedCount"));
    EXPECT_EQ(settings_.GetDefaultFirmwareVersion(), u"0.12");
    // The range bounds are carried as attributes of the Value node, not as child text.
    EXPECT_EQ(SupportedAttribute(u"//SleepTimeout/Range/Value", u"Minimum"), u"1");
    EXPECT_EQ(SupportedAttribute(u"//SleepTimeout/Range/Value", u"Maximum"), u"240");
}

TEST_F(Settings, CurrentDocumentKeepsOnlyTheChosenValuesAndNoLimits) {
    auto current = Current();
    EXPECT_FALSE(current->SetContext(u"//Limits"));
    // Matches any enum value that is not marked current; finding none shows that every enum kept
    // only its chosen value.
    EXPECT_FALSE(current->SetContext(u"//Value[@IsCurrent!=\"true\" and ../../../Enum]"));
    EXPECT_EQ(TextOf(*current, (kTrayMono + u"/Resolutions/Enum/Value").c_str()), u"300");
    // Color3 exists in the supported document, since the clamping test reads its quality values
    // there, but it must not reach the current one.
    EXPECT_FALSE(current->SetContext(u"//Item[@ID=\"Color3\"]"));
    EXPECT_FALSE(current->SetContext(u"//Item[@ID=\"Cover2\"]"));  // neither set nor a set-up item
}

TEST_F(Settings, DefaultWindowsFollowTheShippedDescription) {
    EXPECT_EQ(settings_.GetMainWindow().sourceId, u"Tray");
    EXPECT_EQ(settings_.GetSecondWindow().sourceId, u"RearTray");
    EXPECT_EQ(settings_.GetAlternateWindow().sourceId, u"ADF");
    EXPECT_TRUE(settings_.HasSecondWindow());
    EXPECT_TRUE(settings_.HasAlternateWindow());
    // Mono, 300 dpi, 8.5 x 11 inch, simplex, lines aligned to 32, line-art pixels to 32.
    const std::vector<BYTE> expected = {
        0x00, 0x00, 0x2C, 0x01, 0x2C, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0-13
        0xD8, 0x27, 0x00, 0x00, 0x00, 0x34, 0x00, 0x00,              // Width 10200, Length 13312
        0x00, 0x80, 0x00, 0x00, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00,  // 22-31
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x1D, 0xF0, 0xFF, 0x00,  // 32-44
        0x40, 0x01, 0x00, 0x0D, 0x00, 0x00, 0x64, 0x00, 0x64, 0x00, 0x64, 0x00,        // 45-56
        0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,                          // 57-65
    };
    // Only the first 66 bytes carry values; the remaining 45 bytes of the record must stay zero.
    std::vector<BYTE> bytes = Bytes(settings_.GetMainWindow().descriptor);
    std::vector<BYTE> head(bytes.begin(), bytes.begin() + 66);
    EXPECT_EQ(head, expected);
    EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 66, bytes.end()), std::vector<BYTE>(45, 0));
    // The ADF scans continuously.
    const RudizorWindow& adf = settings_.GetAlternateWindow().descriptor;
    EXPECT_EQ(adf.SetCapEx1, 0x80);
    EXPECT_EQ(adf.PagesPerJob, 0);
    // Neutral tone: the identity up to the white level (230 for mono), 255 above it.
    const auto& gamma = settings_.GetMainWindow().gamma;
    // Walks the first 256 entries: input 230 maps to 230, while 231 and every input above it map
    // to 255.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(gamma[i], i > 230 ? 255 : i) << i;
    // Offset 512 reaches a later 256-entry block, which holds the same neutral values.
    EXPECT_EQ(gamma[512 + 100], 100);
    EXPECT_EQ(settings_.GetMainWindow().matrix.value(0), 0x400);
    EXPECT_EQ(settings_.GetMainWindow().matrix.value(1), 0);
    EXPECT_EQ(settings_.GetMainWindow().matrix.wLast, 0x400);
}

// Each case sends an ADF-only document and checks the single window built from it. Length equals
// the lines per side times 1200 divided by YRes. For example, 3304 lines at 300 dpi give 3304 × 4
// = 13216. Duplex at 200 dpi gives 4416 / 2 × 6 = 13248. PixelNum works out as bytes per line:
// 2552 colour pixels × 3 = 7656, and 2560 line-art pixels / 8 = 320.
TEST_F(Settings, WindowsForTheScanModes) {
    struct Case {
        const char16_t* front;
        const char16_t* back;
        const char16_t* resolution;
        const char16_t* jpeg;
        WORD xRes, yRes;
        BYTE imageComp, bits, compressType, compressArg, quality, capEx1;
        DWORD pixelNum, lineNum, length;
    };
    const Case kCases[] = {
        // colour JPEG simplex: 2550 pixels to 2552, lines 3300 to a multiple of 8, quality 80 from ratio 80
        {u"Color1", u"", u"300", u"On", 300, 300, 5, 8, 2, 2, 80, 0x80, 7656, 3304, 13216},
        {u"Color1", u"", u"300", u"Off", 300, 300, 5, 8, 0, 0, 0, 0x80, 7656, 3328, 13312},
        {u"Gray1", u"", u"600", u"Off", 600, 600, 2, 8, 0, 0, 0, 0x80, 5104, 6624, 13248},
        {u"Gray1", u"Gray2", u"300", u"On", 300, 300, 2, 8, 2, 4, 80, 0x90, 2552, 6608, 13216},
        // 200 dpi is read at 300 dpi across: 2550 pixels to 2560, 320 bytes; duplex lines to 64
        {u"Mono1", u"Mono2", u"200", u"", 300, 200, 0, 1, 0, 0, 0, 0x90, 320, 4416, 13248},
        {u"Mono1", u"", u"600", u"", 600, 600, 0, 1, 0, 0, 0, 0x80, 640, 6624, 13248},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(
            plat::toUtf8(std::u16string(c.front) + u" " + c.back + u" " + c.resolution + u" " + c.jpeg));
        // Code 0 means the document was taken without any adjustment.
        ASSERT_EQ(settings_.SetCurrent(AdfDocument(c.front, c.back, c.resolution, c.jpeg).c_str()), 0u);
        ASSERT_EQ(settings_.GetMainWindow().sourceId, u"ADF");
        // Only the ADF is set, so no second window is built, even when a back stream is sent.
        // Duplex shows up instead as bit 0x10 in SetCapEx1 (0x80 becomes 0x90).
        EXPECT_FALSE(settings_.HasSecondWindow());
        const RudizorWindow& w = settings_.GetWindowDescription();
        EXPECT_EQ(w.XRes, c.xRes);
        EXPECT_EQ(w.YRes, c.yRes);
        EXPECT_EQ(w.ImageComp, c.imageComp);
        EXPECT_EQ(w.BitsPerChannel, c.bits);
        EXPECT_EQ(w.CompressType, c.compressType);
        EXPECT_EQ(w.CompressArg, c.compressArg);
        EXPECT_EQ(w.JpegQuality, c.quality);
        EXPECT_EQ(w.SetCapEx1, c.capEx1);
        // The pixel and line counts are split into a low word and a high byte; adding the shifted
        // high byte rebuilds the full count.
        EXPECT_EQ(w.PixelNum + (w.HiBytePixelNum << 16), c.pixelNum);
        EXPECT_EQ(w.LineNum + (w.HiByteLineNum << 16), c.lineNum);
        EXPECT_EQ(w.Length, c.length);
        // Width stays at 10200, that is 8.5 inch in the 1200-per-inch units of Length, whatever
        // the resolution.
        EXPECT_EQ(w.Width, 10200u);
    }
}

// Each case reopens the object, sends one document, and checks the result code and the value the
// supported document holds afterwards. Accepted values return 0. Clamped or replaced values return
// 0x800C and are kept in their adjusted form. Refused documents return 0x8004 and leave the old
// value in place. For example, "nan" parses to INT64_MIN and is raised to the gamma minimum, 0.5.
// "1e400" saturates to INT64_MAX and is lowered to 4.0. Brightness is held between 1 and 255.
TEST_F(Settings, SetCurrentChecksClampsAndRefuses) {
    const std::u16string gc =
        u"<Scanner><DocumentSources><List><Item ID=\"Tray\"><ImageSources><List><Item "
        u"ID=\"Front2\"><Streams><List><Item ID=\"Color3\"><ImageQuality>";
    const std::u16string gcEnd =
        u"</ImageQuality></Item></List></Streams></Item></List></ImageSources></Item></List></"
        u"DocumentSources></Scanner>";
    // Wraps one Range value of a Main-dependent quality setting of the tray's Color3 stream; gc
    // and gcEnd are the fixed surroundings of that value.
    auto range = [&](const std::u16string& setting, const std::u16string& value) {
        return gc + u"<" + setting + u" DependsOnValue=\"Main\"><Range><Value>" + value +
               u"</Value></Range></" + setting + u">" + gcEnd;
    };
    // Dropping the last seven characters of kTrayMono removes `Mono3"]` and leaves the path open
    // at `Item[@ID="`, so the same path can end at the sibling stream Color3.
    const std::u16string gammaPath =
        kTrayMono.substr(0, kTrayMono.size() - 7) +
        u"Color3\"]/ImageQuality/GammaCorrection[@DependsOnValue=\"Main\"]/Range/Value";
    const std::u16string brightPath =
        kTrayMono.substr(0, kTrayMono.size() - 7) +
        u"Color3\"]/ImageQuality/Brightness[@DependsOnValue=\"Main\"]/Range/Value";
    struct Case {
        std::u16string document;
        DWORD result;
        std::u16string path;
        std::u16string text;
    };
    const Case kCases[] = {
        {range(u"GammaCorrection", u"0.55"), 0x800C, gammaPath, u"0.5"},
        {range(u"GammaCorrection", u"7"), 0x800C, gammaPath, u"4.0"},
        {range(u"GammaCorrection", u"0.25"), 0x800C, gammaPath, u"0.5"},
        {range(u"GammaCorrection", u"1.05"), 0x800C, gammaPath, u"1.0"},
        {range(u"GammaCorrection", u"2.0"), 0, gammaPath, u"2.0"},
        {range(u"GammaCorrection", u"1e400"), 0x800C, gammaPath, u"4.0"},
        {range(u"GammaCorrection", u"nan"), 0x800C, gammaPath, u"0.5"},
        {range(u"Brightness", u"300"), 0x800C, brightPath, u"255"},
        {range(u"Brightness", u"-5"), 0x800C, brightPath, u"1"},
        {range(u"Brightness", u"200"), 0, brightPath, u"200"},
        {u"<Scanner><HardwareSettings><SleepTimeout><Range><Value>30</Value></Range></SleepTimeout></"
         u"HardwareSettings></Scanner>",
         0, u"//HardwareSettings/SleepTimeout/Range/Value", u"30"},
        {u"<Scanner><HardwareSettings><SleepTimeout><Range></Range></SleepTimeout></HardwareSettings></"
         u"Scanner>",
         0x8004, u"//HardwareSettings/SleepTimeout/Range/Value", u"15"},
        {u"<Scanner><DocumentSourceModes><Enum><Value IsCurrent=\"true\">SingleSource</Value><Value "
         u"IsCurrent=\"true\">FixedMultiSource</Value></Enum></DocumentSourceModes></Scanner>",
         0x800C, u"//DocumentSourceModes/Enum/Value[@IsCurrent=\"true\"]", u"SingleSource"},
        {u"<Scanner><DocumentSourceModes><Enum><Value "
         u"IsCurrent=\"true\">Other</Value></Enum></DocumentSourceModes></Scanner>",
         0x800C, u"//DocumentSourceModes/Enum/Value[@IsCurrent=\"true\"]", u"FixedMultiSource"},
        {u"<Scanner><DocumentSourceModes><Enum/></DocumentSourceModes></Scanner>", 0x8004,
         u"//DocumentSourceModes/Enum/Value[@IsCurrent=\"true\"]", u"FixedMultiSource"},
        {u"<Scanner><Unknown><Range><Value>1</Value></Range></Unknown></Scanner>", 0,
         u"//HardwareSettings/SleepTimeout/Range/Value", u"15"},
        {u"<Scanner", 0x8004, u"//HardwareSettings/SleepTimeout/Range/Value", u"15"},
        // Client IDs are literals: a quote cannot reach another node.
        {u"<Scanner><DocumentSources><List><Item ID='ADF\"] | //SleepTimeout | "
         u"x[@ID=\"'><Range><Value>99</Value></Range></Item></List></DocumentSources></Scanner>",
         0, u"//HardwareSettings/SleepTimeout/Range/Value", u"15"},
        {u"<Scanner><HardwareSettings><SleepTimeout "
         u"DependsOnValue=\"x')]|//OffTimeout|z[('\"><Range><Value>99</Value></Range></SleepTimeout></"
         u"HardwareSettings></Scanner>",
         0, u"//HardwareSettings/OffTimeout/Range/Value", u"0"},
        // A prefixed name cannot even be looked up: refused.
        {u"<Scanner "
         u"xmlns:p=\"urn:x\"><p:HardwareSettings><Range><Value>1</Value></Range></p:HardwareSettings></"
         u"Scanner>",
         0x8004, u"//HardwareSettings/SleepTimeout/Range/Value", u"15"},
    };
    // In the two quoting cases the whole string is only an ID or a DependsOnValue. No node matches
    // it, the call still returns 0, and SleepTimeout and OffTimeout keep their defaults of 15 and
    // 0.
    for (const Case& c : kCases) {
        SCOPED_TRACE(plat::toUtf8(c.document));
        // Reopening restores the defaults, so each case starts from the same supported document no
        // matter what earlier cases changed.
        ASSERT_TRUE(Reopen());
        EXPECT_EQ(settings_.SetCurrent(c.document.c_str()), c.result);
        EXPECT_EQ(SupportedText(c.path), c.text);
    }
}

TEST_F(Settings, SetCurrentLogsTheAdjustedPath) {
    const std::u16string doc =
        u"<Scanner><HardwareSettings><SleepTimeout><Range><Value>0</Value></Range></SleepTimeout></"
        u"HardwareSettings></Scanner>";
    // A sleep time of 0 is below the minimum of 1, so it is raised to 1 and the call reports
    // 0x800C instead of refusing the document.
    EXPECT_EQ(settings_.SetCurrent(doc.c_str()), 0x800Cu);
    // The first line is the merge's; the conversion of the new windows logs its own after it.
    ASSERT_FALSE(logger_.texts().empty());
    // The message names the absolute path of the Range element, not of its Value child.
    EXPECT_EQ(logger_.texts()[0],
              u"SetCurrent failed because of bad Range (value out of range)- "
              u"/Scanner/HardwareSettings/SleepTimeout/Range");
    EXPECT_EQ(SupportedText(u"//SleepTimeout/Range/Value"), u"1");
    // The power times the object keeps follow the adjusted value of 1, not the 0 that was sent.
    EXPECT_TRUE(settings_.GetLastPowerTimes().bHasSleep);
    EXPECT_EQ(settings_.GetLastPowerTimes().wSleep, 1);
}

// Frame values outside the source limits are corrected, and the call returns 0x800C. A Top that is
// too large is reset to 0. Length is capped at 118000. With Left 1000, a Width of 9000 would end
// past 8500, so Width shrinks to 7500 while Left stays. Values that are too small rise to 2250 and
// 2000. All-maximum input falls back to 0, 0, 8500 and 118000.
TEST_F(Settings, FrameValuesAreBroughtIntoTheSourceLimits) {
    auto frame = [](const char16_t* top, const char16_t* left, const char16_t* width,
                    const char16_t* length) {
        return std::u16string(
                   u"<Scanner><DocumentSources><List><Item ID=\"ADF\"><ImageSources><List><Item "
                   u"ID=\"Front1\"><Streams><List><Item ID=\"Mono1\"><Frame>") +
               u"<Top>" + top + u"</Top><Left>" + left + u"</Left><Width OverScan=\"On\">" + width +
               u"</Width><Length>" + length +
               u"</Length></Frame></Item></List></Streams></Item></List></ImageSources></Item></List></"
               u"DocumentSources></Scanner>";
    };
    const std::u16string f =
        u"/Scanner/DocumentSources/List/Item[@ID=\"ADF\"]/ImageSources/List/Item[@ID=\"Front1\"]/Streams/"
        u"List/Item[@ID=\"Mono1\"]/Frame/";
    struct Case {
        std::u16string doc;
        DWORD result;
        const char16_t *top, *left, *width, *length;
    };
    const Case kCases[] = {
        {frame(u"0", u"0", u"8500", u"11000"), 0, u"0", u"0", u"8500", u"11000"},
        {frame(u"120000", u"0", u"8500", u"11000"), 0x800C, u"0", u"0", u"8500", u"11000"},
        {frame(u"0", u"0", u"8500", u"200000"), 0x800C, u"0", u"0", u"8500", u"118000"},
        {frame(u"0", u"1000", u"9000", u"11000"), 0x800C, u"0", u"1000", u"7500", u"11000"},
        {frame(u"0", u"0", u"100", u"100"), 0x800C, u"0", u"0", u"2250", u"2000"},
        {frame(u"2147483647", u"2147483647", u"2147483647", u"2147483647"), 0x800C, u"0", u"0", u"8500",
         u"118000"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(plat::toUtf8(c.doc));
        // Init itself calls Reset, as the log lines in NoDeviceDataMeansNoDocuments show. Here
        // Reset alone brings the documents back to their defaults between cases.
        ASSERT_TRUE(settings_.Reset());
        EXPECT_EQ(settings_.SetCurrent(c.doc.c_str()), c.result);
        EXPECT_EQ(SupportedText(f + u"Top"), c.top);
        EXPECT_EQ(SupportedText(f + u"Left"), c.left);
        EXPECT_EQ(SupportedText(f + u"Width"), c.width);
        EXPECT_EQ(SupportedText(f + u"Length"), c.length);
        // Only Width was sent with OverScan set to On, and Top still reads Off, so the attribute
        // is kept separately for each element.
        EXPECT_EQ(SupportedAttribute(f + u"Width", u"OverScan"), u"On");
        EXPECT_EQ(SupportedAttribute(f + u"Top", u"OverScan"), u"Off");
    }
}

TEST_F(Settings, TablesThatDoNotParseAreRefused) {
    std::u16string tokens;
    for (int i = 0; i < 255; ++i)
        tokens += plat::toUtf16(i ? " " : "") + u"0x10";
    const std::u16string gamma =
        u"<Scanner><DocumentSources><List><Item ID=\"ADF\"><ImageSources><List><Item "
        u"ID=\"Front1\"><Streams><List><Item ID=\"Mono1\"><ImageQuality><Gamma><EightBit><Gray>" +
        tokens +
        u"</Gray></EightBit></Gamma></ImageQuality></Item></List></Streams></Item></List></ImageSources></"
        u"Item></List></DocumentSources></Scanner>";
    EXPECT_EQ(settings_.SetCurrent(gamma.c_str()), 0x8006u);
    // The nine matrix values are all there, but the space followed by a tab between the first two
    // makes ParseMatrixText return BadValue, as the tables test also shows.
    const std::u16string matrix =
        u"<Scanner><DocumentSources><List><Item ID=\"ADF\"><ImageSources><List><Item "
        u"ID=\"Front1\"><Streams><List><Item ID=\"Mono1\"><ImageQuality><Matrix><TwelveBitMatrix>0x400 "
        u"\t0x000 0x000 0x000 0x400 0x000 0x000 0x000 "
        u"0x400</TwelveBitMatrix></Matrix></ImageQuality></Item></List></Streams></Item></List></"
        u"ImageSources></Item></List></DocumentSources></Scanner>";
    EXPECT_EQ(settings_.SetCurrent(matrix.c_str()), 0x8006u);
}

// SetCurrent applies a document whole or not at all. The sleep time of 30 would be accepted on its
// own, but the window failure (0x8002) leaves everything as it was: both documents, the main
// window bytes, the alternate window and the cached sleep minutes.
TEST_F(Settings, AFailingDocumentChangesNothing) {
    plat::Bstr supportedBefore, currentBefore;
    supportedBefore.attach(settings_.GetSupported());
    currentBefore.attach(settings_.GetCurrent());
    const std::vector<BYTE> mainBefore = Bytes(settings_.GetMainWindow().descriptor);
    // The sleep time is valid, but the tray's back side alone has no stream: the windows cannot be made.
    const std::u16string doc =
        u"<Scanner><HardwareSettings><SleepTimeout><Range><Value>30</Value></Range></SleepTimeout></"
        u"HardwareSettings>"
        u"<DocumentSources><List><Item Name=\"DocumentSource\" ID=\"Tray\" "
        u"IsSet=\"true\"><ImageSources><List>"
        u"<Item Name=\"ImageSource\" ID=\"Back2\" "
        u"IsSet=\"true\"/></List></ImageSources></Item></List></DocumentSources></Scanner>";
    EXPECT_EQ(settings_.SetCurrent(doc.c_str()), 0x8002u);
    plat::Bstr supportedAfter, currentAfter;
    supportedAfter.attach(settings_.GetSupported());
    currentAfter.attach(settings_.GetCurrent());
    EXPECT_EQ(supportedAfter.view(), supportedBefore.view());
    EXPECT_EQ(currentAfter.view(), currentBefore.view());
    EXPECT_EQ(Bytes(settings_.GetMainWindow().descriptor), mainBefore);
    EXPECT_EQ(settings_.GetAlternateWindow().sourceId, u"ADF");
    // The lock gives access to the cached device records. An accepted sleep time would change
    // PowerSavingMinutes here, as SavedStateIsPutBackWhole shows with 60.
    CDeviceDataLock lock;
    EXPECT_EQ(lock.CachedNVMData().PowerSavingMinutes, 15);
}

TEST_F(Settings, SavedStateIsPutBackWhole) {
    // The saved state must cover the document, the window and the cached record changes made
    // below, since RestoreState is checked against all three.
    auto saved = settings_.SaveState();
    plat::Bstr before;
    before.attach(settings_.GetCurrent());
    ASSERT_EQ(settings_.SetCurrent(AdfDocument(u"Color1", u"", u"600", u"On").c_str()), 0u);
    ASSERT_EQ(settings_.SetCurrent(u"<Scanner><HardwareSettings><SleepTimeout><Range><Value>60</Value></"
                                   u"Range></SleepTimeout></HardwareSettings></Scanner>"),
              0u);
    {
        // Scoped so this lock is released before RestoreState runs and the second lock below is
        // taken.
        CDeviceDataLock lock;
        EXPECT_EQ(lock.CachedNVMData().PowerSavingMinutes, 60);
    }
    settings_.RestoreState(*saved);
    plat::Bstr after;
    after.attach(settings_.GetCurrent());
    EXPECT_EQ(after.view(), before.view());
    EXPECT_EQ(settings_.GetMainWindow().sourceId, u"Tray");
    EXPECT_EQ(SupportedText(u"//SleepTimeout/Range/Value"), u"15");
    CDeviceDataLock lock;
    EXPECT_EQ(lock.CachedNVMData().PowerSavingMinutes, 15);
}

TEST_F(Settings, ColourToneCombinesMainAndChannelBrightness) {
    const std::u16string q =
        u"<Scanner><DocumentSources><List><Item ID=\"ADF\"><ImageSources><List><Item "
        u"ID=\"Front1\"><Streams><List><Item ID=\"Color1\"><ImageQuality>"
        u"<Brightness DependsOnValue=\"Main\"><Range><Value>150</Value></Range></Brightness>"
        u"<Brightness DependsOnValue=\"Red\"><Range><Value>140</Value></Range></Brightness>"
        u"</ImageQuality></Item></List></Streams></Item></List></ImageSources></Item></List></"
        u"DocumentSources></Scanner>";
    // The quality values are sent first and the stream document second. The second call rebuilds
    // the windows, and the brightness sent before still applies.
    ASSERT_EQ(settings_.SetCurrent(q.c_str()), 0u);
    ASSERT_EQ(settings_.SetCurrent(AdfDocument(u"Color1", u"", u"300", u"Off").c_str()), 0u);
    const auto& gamma = settings_.GetMainWindow().gamma;
    // Red uses brightness 162, green and blue 150 (128 - 128 + 150); white level 235 for colour.
    EXPECT_EQ(gamma[100], ToneCurve(100, 162, 128, 1.0));
    EXPECT_EQ(gamma[512 + 100], ToneCurve(100, 150, 128, 1.0));
    EXPECT_NE(gamma[100], gamma[512 + 100]);
}

// Opens nothing in SetUp, so each test can change the registry or the device records before its
// own Init.
class DisabledButtons : public SettingsTest {};

TEST_F(DisabledButtons, Bit8000RemovesTheADF) {
    plat::UniqueKey key;
    ASSERT_EQ(kdx::testing::createKey(plat::HKEY_LOCAL_MACHINE, u"Software\\Brantomel\\KDX", key), 0);
    // Bit 0x8000 of DisableButtons removes the ADF from both documents and leaves SingleSource as
    // the current and default source mode. RearTray becomes the main window and Tray the second.
    ASSERT_EQ(kdx::testing::setDword(key.get(), u"DisableButtons", 0x8000), 0);
    ASSERT_TRUE(settings_.Init(kdx::testing::TestInquiry(), kdx::testing::TestNVMData(), u"", u"", &driver_));
    for (int which = 0; which < 2; ++which) {
        // The same three checks run on the supported document first, then on the current one.
        auto store = which == 0 ? Supported() : Current();
        EXPECT_FALSE(store->SetContext(u"//Item[@ID=\"ADF\"]"));
        EXPECT_EQ(
            TextOf(*store, u"//DocumentSourceModes/Enum/Value[@IsCurrent=\"true\"][@IsDefault=\"true\"]"),
            u"SingleSource");
        EXPECT_FALSE(store->SetContext(u"//DocumentSourceModes/Enum/Value[.=\"FixedMultiSource\"]"));
    }
    EXPECT_EQ(settings_.GetMainWindow().sourceId, u"RearTray");
    EXPECT_EQ(settings_.GetSecondWindow().sourceId, u"Tray");
    EXPECT_FALSE(settings_.HasAlternateWindow());
}

TEST_F(DisabledButtons, NoDeviceDataMeansNoDocuments) {
    RudizorNVMData nvm = kdx::testing::TestNVMData();
    // A BornDay of 0 is enough to make the device data unusable. Init then fails, both documents
    // stay null, and the failure is logged as it passes from UpdateCurrent through Reset to Init.
    nvm.BornDay = 0;
    EXPECT_FALSE(settings_.Init(kdx::testing::TestInquiry(), nvm, u"", u"", &driver_));
    EXPECT_EQ(settings_.GetSupported(), nullptr);
    EXPECT_EQ(settings_.GetCurrent(), nullptr);
    EXPECT_EQ(logger_.texts(), (std::vector<std::u16string>{u"Reset failed because UpdateCurrent() failed",
                                                            u"Init failed because Reset() failed"}));
}

TEST_F(DisabledButtons, ZeroADFWidthFailsTheConversion) {
    RudizorInq inq = kdx::testing::TestInquiry();
    // An ADF width of 0 is enough on its own to make Init fail, through the window conversion the
    // test name refers to.
    inq.ADFMaxWidth = 0;
    EXPECT_FALSE(settings_.Init(inq, kdx::testing::TestNVMData(), u"", u"", &driver_));
}

}  // namespace
