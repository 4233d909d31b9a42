/*
 * Tests GenerateImageMetaData, which turns one block's counters, the scanner window and the
 * current settings text into an XML metadata document under /Result. Each fixture test opens the
 * test device and installs a settings document built by AdfDocument through Scan. It then sets the
 * ImageMetaDataInput fields the case needs, calls Document, and compares element texts pulled out
 * by Read. The cases cover raw and JPEG offsets, auto-crop widths, side choice, overscan, gamma,
 * per-text results under threads, and failures with their log lines. The last test looks for the
 * template resource inside the driver library file.
 */
#include "lld/core/image_metadata.h"

#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include "lld/settings/xml_resources.h"
#include "platform/base/utf.h"
#include "support/msxml6_store_bstr.h"
#include "tests/lld/settings/settings_fixture.h"
#include "tests/testing/read_file.h"

namespace {

using Fields = std::vector<std::pair<std::u16string, std::u16string>>;

// A current settings document choosing one stream per side of the ADF, with or without JPEG.
std::u16string AdfDocument(const std::u16string& front, const std::u16string& back, bool jpeg) {
    // Builds one Stream item whose only current resolution is 300, so every stream in these
    // documents scans at the same resolution.
    auto stream = [&](const std::u16string& id) {
        std::u16string item = u"<Item Name=\"Stream\" ID=\"" + id +
                              u"\" IsSet=\"true\"><Resolutions><Enum><Value IsCurrent=\"true\">300</Value>"
                              u"</Enum></Resolutions>";
        if (!id.starts_with(u"Mono"))  // line art has no JPEG transfer
            item += u"<Format><JPEGTransfer><Enum><Value IsCurrent=\"true\">" +
                    std::u16string(jpeg ? u"On" : u"Off") + u"</Value></Enum></JPEGTransfer></Format>";
        return item + u"</Item>";
    };
    std::u16string doc =
        u"<Scanner><DocumentSources><List><Item Name=\"DocumentSource\" ID=\"ADF\" IsSet=\"true\">"
        u"<ImageSources><List><Item Name=\"ImageSource\" ID=\"Front1\" IsSet=\"true\"><Streams><List>" +
        stream(front) + u"</List></Streams></Item>";
    // An empty back ID leaves out the Back1 image source, so the document is simplex; tests that
    // then set backSide expect the back lookup to fail.
    if (!back.empty())
        doc += u"<Item Name=\"ImageSource\" ID=\"Back1\" IsSet=\"true\"><Streams><List>" + stream(back) +
               u"</List></Streams></Item>";
    return doc + u"</List></ImageSources></Item></List></DocumentSources></Scanner>";
}

// Fixture on top of SettingsTest; current_ keeps the text returned by GetCurrent, and the inputs
// that Scan builds view that text.
class ImageMetaData : public kdx::testing::SettingsTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenOnTestDevice());
        // Raises the logger level for the same module name that log_ writes under, so failure
        // lines reach logger_.texts() in the failure tests.
        logger_.setLevel(u"ZRN RUdizor LLD", 7);
    }

    // The input for the window and current document of a settings document.
    ImageMetaDataInput Scan(const std::u16string& front, const std::u16string& back, bool jpeg) {
        // EXPECT rather than ASSERT because ASSERT cannot return from a function that yields a
        // value; a refused document still lets the caller go on with whatever is current.
        EXPECT_EQ(settings_.SetCurrent(AdfDocument(front, back, jpeg).c_str()), 0u);
        current_.attach(settings_.GetCurrent());
        ImageMetaDataInput in;
        in.window = settings_.GetWindowDescription();
        in.documentSourceId = settings_.GetDocumentSourceID();
        in.currentSettings = current_.view();
        // Bytes per line join the 16-bit low part with the high byte: PixelNum 0x1000 with
        // HiBytePixelNum 1 gives 0x11000, that is 69632.
        in.bytesPerLine = in.window.PixelNum | (DWORD{in.window.HiBytePixelNum} << 16);
        return in;
    }

    // Same joining for the window's line count, used for the EstimateLength and EstimateImageSize
    // expectations.
    static DWORD WindowLines(const RudizorWindow& w) { return w.LineNum | (DWORD{w.HiByteLineNum} << 16); }

    // The document of a block; empty when it failed.
    std::u16string Document(const ImageMetaDataInput& in, DWORD* bytesPerLine = nullptr) {
        ImageMetaDataResult result;
        // A failed call must also leave the result without a document, so an empty return always
        // means failure here.
        if (!GenerateImageMetaData(in, log_, result)) {
            EXPECT_EQ(result.document.get(), nullptr);
            return {};
        }
        // The result's bytes per line can differ from the input's; the auto-crop test reads it
        // through this pointer.
        if (bytesPerLine) *bytesPerLine = result.bytesPerLine;
        return std::u16string(result.document.view());
    }

    // The texts of the given elements below /Result ("<missing>" when absent).
    static Fields Read(const std::u16string& document, const Fields& wanted) {
        // Each call parses the document afresh, and every wanted path is looked up relative to
        // /Result.
        MSXML6StoreBSTR store;
        EXPECT_TRUE(store.ParseXML(document.c_str()));
        Fields got;
        for (const auto& [path, value] : wanted)
            got.emplace_back(path, TextOf(store, (u"/Result/" + path).c_str()));
        return got;
    }
    static std::u16string Field(const std::u16string& document, const std::u16string& path) {
        // The expected text passed to Read is ignored; only the path is used.
        return Read(document, {{path, u""}})[0].second;
    }

    LoggingMixin log_{u"ZRN RUdizor LLD"};
    plat::Bstr current_;
};

// Decimal text of a number, for comparing with document fields that hold counters and sizes.
std::u16string N(std::uint64_t v) {
    return std::u16string(plat::toUtf16(std::to_string(v)));
}

// A simplex block of 100 lines in the middle of a side, then the same side ending, for gray,
// colour and line-art streams.
TEST_F(ImageMetaData, RawBlocksInTheMiddleAndAtTheEndOfAnImage) {
    struct Case {
        const char16_t* stream;
        std::u16string pixels, bits;
    };
    const Case cases[] = {
        {u"Gray1", u"SingleChannel", u"8"}, {u"Color1", u"RGB", u"24"}, {u"Mono1", u"SingleChannel", u"1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(plat::toUtf8(c.stream)));
        ImageMetaDataInput in = Scan(c.stream, u"", false);
        const DWORD bpl = in.bytesPerLine;
        const RudizorWindow& w = in.window;
        in.lines = 100;
        in.bytes = 100 * bpl;
        // Side counters already include this block, so it starts at 300 - 100 = 200 lines and 200
        // * bpl bytes.
        in.sideLines[0] = 300;
        in.sideBytes[0] = 300 * bpl;
        in.pageNumber = 5;
        in.imageNumber = 3;
        in.sheetNumber = 3;
        const std::u16string mid = Document(in);
        // Bits per pixel as a number for the width check: a 24-bit line of 4950 bytes gives 4950 *
        // 8 / 24 = 1650 pixels.
        const DWORD bitsPerPixel = static_cast<DWORD>(std::stoi(std::string(plat::toUtf8(c.bits))));
        // Before the side ends, Length and ImageSize stay 0 and the estimates come from the
        // window's full line count.
        const Fields expected = {
            {u"Address/Page", u"5"},
            {u"Address/Image", u"3"},
            {u"Address/Side", u"Front"},
            {u"Address/ScanMode", u"Simplex"},
            {u"Address/OverScan", u"Off"},
            {u"Address/LineOffset", u"200"},
            {u"Address/NumberOfLines", u"100"},
            {u"Address/ByteOffset", N(200 * bpl)},
            {u"Address/NumberOfBytes", N(100 * bpl)},
            {u"Address/DocumentSource", u"ADF"},
            {u"Address/ImageSource", u"Front1"},
            {u"Address/ImageSourceFrontSide", u""},
            {u"Address/Stream", c.stream},
            {u"Address/LinesPerSide", u"16"},
            {u"Address/SideOrder", u"0"},
            {u"Address/ImageFromTheStream", u"3"},
            {u"Address/ScannerInterface", u"USB"},
            {u"Address/USB_VID", u"E9D2"},
            {u"Address/USB_PID", u"04E1"},
            {u"Address/USB_MI", u"00"},
            {u"Address/Crop", u"<missing>"},
            {u"Format/Pixels", c.pixels},
            {u"Format/Interleave", u"Pixel"},
            {u"Format/Alignment", u"1"},
            {u"Format/Compression", u"None"},
            {u"Format/LineOrder", u"TopDown"},
            {u"Format/PixelOrder", u"LeftRight"},
            {u"Format/PixelGender", u"BlackIsZero"},
            {u"Format/BitOrder", u"MSBFirst"},
            {u"Format/BytesPerLine", N(bpl)},
            {u"Format/BitsPerPixel", c.bits},
            {u"Format/JPG_MCU", u"<missing>"},
            {u"ImageDimensions/Top", u"0"},
            {u"ImageDimensions/Left", u"0"},
            {u"ImageDimensions/Width", N(std::uint64_t{bpl} * 8 / bitsPerPixel)},
            {u"ImageDimensions/Length", u"0"},
            {u"ImageDimensions/AddLines", u"0"},
            {u"Resolutions/X", N(w.XRes)},
            {u"Resolutions/Y", N(w.YRes)},
            {u"EstimateLength", N(WindowLines(w))},
            {u"EstimateImageSize", N(std::uint64_t{WindowLines(w)} * bpl)},
            {u"ImageSize", u"0"},
            {u"GammaApplied", u"0"},
            {u"PageWasBlank", u"<missing>"},
        };
        EXPECT_EQ(Read(mid, expected), expected);

        // When the side ends, its totals fill Length and ImageSize, and this block of 100 lines
        // now starts at 2200 - 100 = 2100.
        in.ended = true;
        in.sideLines[0] = 2200;
        in.sideBytes[0] = 2200 * bpl;
        const std::u16string last = Document(in);
        const Fields end = {{u"ImageDimensions/Length", u"2200"},
                            {u"ImageSize", N(2200 * bpl)},
                            {u"Address/ByteOffset", N(2100 * bpl)},
                            {u"Address/LineOffset", u"2100"}};
        EXPECT_EQ(Read(last, end), end);
    }
}

// JPEG back side of a duplex sheet: blocks carry no lines, so both offsets count bytes of the
// earlier blocks on the same side.
TEST_F(ImageMetaData, JpegBlocksOfADuplexSheetChainTheirOffsets) {
    ImageMetaDataInput in = Scan(u"Color1", u"Color2", true);
    // The window has to report compression for the JPEG path to be taken.
    ASSERT_NE(in.window.CompressType, 0);
    in.backSide = true;
    // The driver-built header, then data blocks with a restart marker, then the last with its end marker.
    const DWORD blocks[] = {707, 4096 + 2, 4096 + 2, 1000 + 2};
    // The offset each block expects: 0, 707, 4805 and 8903.
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < std::size(blocks); ++i) {
        SCOPED_TRACE(testing::Message() << "block " << i);
        in.bytes = blocks[i];
        // sideBytes[1] sums the back side's bytes including this block; on the last block it is
        // the expected ImageSize.
        in.sideBytes[1] += blocks[i];
        in.ended = i + 1 == std::size(blocks);
        // The image's width and length are known only with the last block; before it both are 0.
        in.width = in.ended ? 1700 : 0;
        in.length = in.ended ? 1650 : 0;
        const std::u16string doc = Document(in);
        // In duplex the expected estimate is half the window's line count.
        const Fields expected = {
            {u"Address/Side", u"Back"},
            {u"Address/ScanMode", u"Duplex"},
            {u"Address/ImageSource", u"Back1"},
            {u"Address/Stream", u"Color2"},
            {u"Address/NumberOfLines", u"<missing>"},
            {u"Format/BytesPerLine", u"<missing>"},
            {u"Format/Compression", u"JPG"},
            {u"Format/Pixels", u"RGB"},
            {u"Address/ByteOffset", N(offset)},
            {u"Address/LineOffset", N(offset)},
            {u"Address/NumberOfBytes", N(blocks[i])},
            {u"EstimateLength", N(WindowLines(in.window) / 2)},
            {u"ImageSize", in.ended ? N(in.sideBytes[1]) : u"0"},
            {u"ImageDimensions/Length", in.ended ? u"1650" : u"0"},
            {u"ImageDimensions/Width", in.ended ? u"1700" : u"0"},
        };
        EXPECT_EQ(Read(doc, expected), expected);
        offset += blocks[i];
    }
    // 707 + 4098 + 4098 + 1002 = 9905 bytes in all.
    EXPECT_EQ(offset, 707u + 4098 + 4098 + 1002);
}

// With CropStraighten set, the last block's bytes per line and width come from the reported width
// of 1650 rather than from the window.
TEST_F(ImageMetaData, AutoCropTakesTheScannersWidthAtTheEnd) {
    struct Case {
        const char16_t* stream;
        BYTE mode;
        DWORD bytesPerLine;
        const char16_t* width;
    };
    const Case cases[] = {
        {u"Color1", 5, 4950, u"1650"}, {u"Gray1", 2, 1650, u"1650"}, {u"Mono1", 0, 207, u"1656"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode));
        ImageMetaDataInput in = Scan(c.stream, u"", false);
        // Each stream has to give the window mode its case pairs it with, or the expected widths
        // would not follow.
        ASSERT_EQ(in.window.ImageComp, c.mode);
        in.window.CropStraighten = 1;
        in.lines = 10;
        in.bytes = 10 * in.bytesPerLine;
        in.sideLines[0] = 2000;
        in.sideBytes[0] = 2000 * in.bytesPerLine;
        in.ended = true;
        in.width = 1650;
        in.length = 2000;
        DWORD bytesPerLine = 0;
        const std::u16string doc = Document(in, &bytesPerLine);
        EXPECT_EQ(bytesPerLine, c.bytesPerLine);
        const Fields expected = {{u"Format/BytesPerLine", N(c.bytesPerLine)},
                                 {u"ImageDimensions/Width", c.width},
                                 {u"ImageDimensions/Length", u"2000"},
                                 {u"Address/Crop", u"<missing>"}};
        EXPECT_EQ(Read(doc, expected), expected);
    }
}

// Side choice with tray marks, per-stream image numbers, the overscan conditions and the
// blank-page mark, each read from a one-line block.
TEST_F(ImageMetaData, SideCountersOverscanAndMarks) {
    ImageMetaDataInput in = Scan(u"Gray1", u"Gray2", false);
    in.lines = 1;
    in.bytes = in.bytesPerLine;
    in.sideLines[0] = 1;
    in.sideBytes[0] = in.bytes;
    // The first sheet of a duplex job from a tray: front data are the sheet's back.
    in.trayMark = true;
    // On the first sheet with a tray mark, the front data are reported as Back with the back image
    // source.
    EXPECT_EQ(Field(Document(in), u"Address/Side"), u"Back");
    EXPECT_EQ(Field(Document(in), u"Address/ImageSource"), u"Back1");
    in.sheetNumber = 2;
    // From the second sheet on, the front side is Front again.
    EXPECT_EQ(Field(Document(in), u"Address/Side"), u"Front");
    in.bothSourceKinds = true;
    in.sheetNumber = 1;
    // With both source kinds in use, even the first marked sheet stays Front.
    EXPECT_EQ(Field(Document(in), u"Address/Side"), u"Front");
    // ADF sheets count without the tray sheets.
    in.sheetNumber = 4;
    in.traySheets = 1;
    // The stream's image number counts only ADF sheets: 4 - 1 = 3.
    EXPECT_EQ(Field(Document(in), u"Address/ImageFromTheStream"), u"3");
    // Overscan needs the device's truncation, a tail length and a feeder scan.
    ASSERT_TRUE(in.window.ADF & 0x80);
    // The conditions are added one at a time on the same input, so only adding the tail length
    // turns OverScan On.
    EXPECT_EQ(Field(Document(in), u"Address/OverScan"), u"Off");
    in.truncationSupported = true;
    EXPECT_EQ(Field(Document(in), u"Address/OverScan"), u"Off");
    in.tailTruncation = 200;
    EXPECT_EQ(Field(Document(in), u"Address/OverScan"), u"On");
    // A blank page ends the document with an empty PageWasBlank.
    in.blank = true;
    const std::u16string doc = Document(in);
    EXPECT_EQ(Field(doc, u"PageWasBlank"), u"");
    MSXML6StoreBSTR store;
    ASSERT_TRUE(store.ParseXML(doc.c_str()));
    // SetContext is expected to find a node only if PageWasBlank is the last element under
    // /Result.
    EXPECT_TRUE(store.SetContext(u"/Result/*[last()][self::PageWasBlank]"));
}

// A line-interleaved block that carries both sides, with per-side sources and streams instead of
// the single ones.
TEST_F(ImageMetaData, BothSidesOfALineInterleavedImage) {
    ImageMetaDataInput in = Scan(u"Color1", u"Color2", false);
    // blockTransfer sends GenerateImageMetaData into the both-sides form, so its output must equal
    // a direct GenerateImageMetaDataBothSides call.
    in.blockTransfer = true;  // the one-side form hands over to the both-sides form
    in.lines = 64;
    in.bytes = 64 * in.bytesPerLine;
    in.sideLines[0] = 128;
    in.sideBytes[0] = 128 * in.bytesPerLine;
    const Fields expected = {
        {u"Address/Side", u"Both"},
        {u"Address/ImageSource", u""},
        {u"Address/Stream", u""},
        {u"Address/ImageSourceFrontSide", u"Front1"},
        {u"Address/StreamFrontSide", u"Color1"},
        {u"Address/ImageSourceBackSide", u"Back1"},
        {u"Address/StreamBackSide", u"Color2"},
        {u"Address/LinesPerSide", u"16"},
        {u"Address/SideOrder", u"0"},
        {u"Address/LineOffset", u"64"},
        {u"Address/ByteOffset", N(64 * in.bytesPerLine)},
        {u"Format/Pixels", u"RGB"},
        {u"EstimateLength", N(WindowLines(in.window) / 2)},
    };
    EXPECT_EQ(Read(Document(in), expected), expected);
    ImageMetaDataResult direct;
    ASSERT_TRUE(GenerateImageMetaDataBothSides(in, log_, direct));
    // Calling the both-sides form directly gives the same text as going through the one-side form.
    EXPECT_EQ(direct.document.view(), Document(in));
}

TEST_F(ImageMetaData, GammaAppliedFollowsTheSourcesXirTable) {
    ImageMetaDataInput in = Scan(u"Gray1", u"", false);
    std::u16string current(in.currentSettings);
    const std::size_t at = current.find(u"<ImageSources>");
    ASSERT_NE(at, std::u16string::npos);
    // The gamma choice is inserted beside the ImageSources element, at the document source's
    // level, where GammaApplied is expected to be read from.
    current.insert(at,
                   u"<UseXIRGammaTable><Enum><Value IsCurrent=\"true\">On</Value></Enum></UseXIRGammaTable>");
    in.currentSettings = current;
    EXPECT_EQ(Field(Document(in), u"GammaApplied"), u"1");
}

// Documents are read from the settings text each block hands over, however often the text changes back
// and forth, and from threads at once.
TEST_F(ImageMetaData, EachDocumentFollowsItsOwnSettingsText) {
    ImageMetaDataInput plain = Scan(u"Gray1", u"", false);
    const std::u16string plainText(plain.currentSettings);
    std::u16string gammaText = plainText;
    const std::size_t at = gammaText.find(u"<ImageSources>");
    ASSERT_NE(at, std::u16string::npos);
    gammaText.insert(
        at, u"<UseXIRGammaTable><Enum><Value IsCurrent=\"true\">On</Value></Enum></UseXIRGammaTable>");
    ImageMetaDataInput gamma = plain;
    gamma.currentSettings = gammaText;
    // Both inputs now view local strings, which outlive the threads below.
    plain.currentSettings = plainText;

    const std::u16string plainDocument = Document(plain);
    const std::u16string gammaDocument = Document(gamma);
    EXPECT_EQ(Field(plainDocument, u"GammaApplied"), u"0");
    EXPECT_EQ(Field(gammaDocument, u"GammaApplied"), u"1");
    // Asking again for the plain text after the gamma one gives the first document back, so the
    // gamma text's document does not stick.
    EXPECT_EQ(Document(plain), plainDocument);

    // The text compared, not where it lies: the same buffer rewritten gives the other document.
    std::u16string buffer = plainText;
    ImageMetaDataInput rewritten = plain;
    rewritten.currentSettings = buffer;
    EXPECT_EQ(Document(rewritten), plainDocument);
    // The same string object now holds the other text, and the expected document changes with it.
    buffer = gammaText;
    rewritten.currentSettings = buffer;
    EXPECT_EQ(Document(rewritten), gammaDocument);

    // Counts failed calls and mismatched documents from both threads; atomic because both threads
    // increment it.
    std::atomic<int> wrong{0};
    const auto scan = [&](const ImageMetaDataInput& in, const std::u16string& expected) {
        for (int i = 0; i < 50; ++i) {
            ImageMetaDataResult result;
            if (!GenerateImageMetaData(in, log_, result) || result.document.view() != expected) ++wrong;
        }
    };
    // The inputs and expected documents are passed by reference; both threads are joined before
    // these locals end.
    std::thread one(scan, std::cref(plain), std::cref(plainDocument));
    std::thread other(scan, std::cref(gamma), std::cref(gammaDocument));
    one.join();
    other.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A document is prepared once and its numbers are filled in per block; a settings value that reads like
// the place of a number stays the value, and the numbers still land where they belong.
TEST_F(ImageMetaData, ASettingsValueThatLooksLikeANumbersPlaceIsWrittenAsItIs) {
    ImageMetaDataInput in = Scan(u"Gray1", u"", false);
    std::u16string text(in.currentSettings);
    const std::u16string id = u"ID=\"Front1\"";
    const std::size_t at = text.find(id);
    ASSERT_NE(at, std::u16string::npos);
    // The image source ID becomes text shaped like a number's place, and the document must still
    // carry it unchanged.
    text.replace(at, id.size(), u"ID=\"#@1@#\"");
    in.currentSettings = text;
    in.lines = 10;
    in.bytes = 10 * in.bytesPerLine;
    // Two pages with growing side counters, 10 then 20 lines, so the expected page and LineOffset
    // differ on each pass: 0 then 10.
    for (const DWORD page : {DWORD{4}, DWORD{7}}) {
        SCOPED_TRACE(testing::Message() << "page " << page);
        in.pageNumber = page;
        in.sideLines[0] += 10;
        in.sideBytes[0] += in.bytes;
        const Fields expected = {{u"Address/ImageSource", u"#@1@#"},
                                 {u"Address/Page", N(page)},
                                 {u"Address/LineOffset", N(in.sideLines[0] - 10)}};
        EXPECT_EQ(Read(Document(in), expected), expected);
    }
}

TEST_F(ImageMetaData, AFailureIsLoggedForEveryBlockItEnds) {
    ImageMetaDataInput in = Scan(u"Gray1", u"", false);
    in.backSide = true;  // simplex: no back image source is set
    logger_.clear();
    // The same failing input twice must give two identical log lines, one for each call.
    EXPECT_EQ(Document(in), u"");
    EXPECT_EQ(Document(in), u"");
    const std::u16string line = u"GenerateMetaData failed because cannot find current Back ImageSource";
    EXPECT_EQ(logger_.texts(), (std::vector<std::u16string>{line, line}));
}

TEST_F(ImageMetaData, FailuresLeaveNoDocument) {
    ImageMetaDataInput in = Scan(u"Gray1", u"", false);
    // An ID with quotes and path syntax in it must not match any source, and the log repeats it
    // unchanged.
    in.documentSourceId = u"Tray\"]|//*[\"";
    logger_.clear();
    EXPECT_EQ(Document(in), u"");
    EXPECT_EQ(logger_.texts(),
              std::vector<std::u16string>{
                  u"GenerateMetaData failed because cannot find DocumentSource Tray\"]|//*[\""});

    in = Scan(u"Gray1", u"", false);
    in.backSide = true;  // simplex: no back image source is set
    logger_.clear();
    EXPECT_EQ(Document(in), u"");
    EXPECT_EQ(logger_.texts(), std::vector<std::u16string>{
                                   u"GenerateMetaData failed because cannot find current Back ImageSource"});

    std::u16string current(in.currentSettings);
    // First the attribute is cut out, 12 characters replaced by nothing, then it is replaced with
    // a zero depth.
    for (const std::u16string bad : {u"BitDepth=\"8\"", u"BitDepth=\"0\""}) {
        const std::size_t at = current.find(u"BitDepth=\"8\"");
        ASSERT_NE(at, std::u16string::npos);
        std::u16string changed = current;
        changed.replace(at, 12, bad == u"BitDepth=\"8\"" ? u"" : bad);
        in.currentSettings = changed;
        // backSide goes back to false so these cases fail on BitDepth rather than on the missing
        // back image source.
        in.backSide = false;
        logger_.clear();
        EXPECT_EQ(Document(in), u"");
        const std::u16string line = bad == u"BitDepth=\"8\""
                                        ? u"GenerateMetaData failed because cannot read attribute BitDepth"
                                        : u"GenerateMetaData failed because of bad BitDepth 0";
        EXPECT_EQ(logger_.texts(), std::vector<std::u16string>{line});
    }
    // Settings text that is not well-formed also gives no document; its log line is not checked.
    in.currentSettings = u"<Scanner>";
    EXPECT_EQ(Document(in), u"");
}

// The driver library carries the template as resource 120, UTF-16LE with its byte-order mark.
TEST(ImageMetaDataTemplate, TheDriverLibraryCarriesIt) {
    BSTR text = nullptr;
    ASSERT_TRUE(LoadXMLResource(IDR_XML_METADATA_TEMPLATE, &text));
    // The expected bytes start with the byte-order mark, then each character low byte first, so
    // the search below matches the raw file.
    std::string expected = "\xFF\xFE";
    for (char16_t c : plat::bstrView(text)) {
        expected += static_cast<char>(c & 0xFF);
        expected += static_cast<char>(c >> 8);
    }
    // The string is freed once its bytes are copied into expected.
    plat::SysFreeString(text);
    const std::string bytes = kdx::testing::readFile(KDXJ_PATH);
    EXPECT_NE(bytes.find(expected), std::string::npos);
}

}  // namespace
