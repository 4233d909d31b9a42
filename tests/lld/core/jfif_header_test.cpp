/*
 * Tests the JFIF header writer, the EXIF block, restart and end-of-image markers, EXIF texts made
 * from a friendly name, and header values taken from a scanner window. Header asks
 * AVGetJFIFHeaderSize for the size and then fills a buffer of exactly that size with
 * AVMakeJFIFHeader. Segments and SegmentOffset walk the written header by its length fields, so
 * layouts and sizes can be checked without fixed offsets. The last test puts a header in front of
 * a scan body that libjpeg-turbo encoded with the same tables, decodes the result, and compares it
 * with the library's own file.
 */
#include "lld/core/jfif_header.h"

#include <gtest/gtest.h>
#include <array>
#include <numeric>
#include <string>
#include <vector>
#include "lld/core/exif_texts.h"
#include "tests/lld/core/jpeg_codec.h"

namespace {

using Bytes = std::vector<BYTE>;
using kdx::testing::kStandardChrominance;
using kdx::testing::kStandardLuminance;

// With the make in Values, this length gives the 80-byte EXIF block the app segment test expects:
// 44 fixed bytes, 12 for the make and 24 for the model.
const std::string kModel20 = "Telqa Orvandel KDX20";  // 20 characters

Bytes Header(const JfifHeaderValues& v) {
    DWORD size = 0;
    EXPECT_TRUE(AVGetJFIFHeaderSize(v.subsampling, v.bitsPerPixel, &size, v.restart, v.make, v.model));
    // Pre-filled with 0xEE so that bytes the writer skips stay visible.
    Bytes out(size, 0xEE);
    EXPECT_TRUE(AVMakeJFIFHeader(out, v));
    return out;
}

JfifHeaderValues Values(BYTE subsampling, DWORD bits, bool restart, WORD width = 64, WORD lines = 48) {
    return {.subsampling = subsampling,
            .bitsPerPixel = bits,
            .samplesPerLine = width,
            .lines = lines,
            .xDensity = 300,
            .yDensity = 200,
            .luminance = QuantTable(kStandardLuminance),
            .chrominance = QuantTable(kStandardChrominance),
            .restart = restart,
            .make = "Brantomel",
            .model = kModel20};
}

// The marker segments of a header, each as its marker and length field (0 for SOI).
std::vector<std::pair<int, int>> Segments(const Bytes& h) {
    // The first segment has no length field, so the walk starts at offset 2; each step skips the 2
    // marker bytes plus the length, which counts itself.
    std::vector<std::pair<int, int>> segments{{h.at(1), 0}};
    for (std::size_t at = 2; at + 4 <= h.size();) {
        const int length = (h[at + 2] << 8) | h[at + 3];
        segments.emplace_back(h[at + 1], length);
        at += 2 + static_cast<std::size_t>(length);
    }
    return segments;
}

// Where the first segment with `marker` starts.
std::size_t SegmentOffset(const Bytes& h, int marker) {
    // Returns h.size() when no segment has the marker, so a Slice from that offset would run past
    // the end.
    for (std::size_t at = 2; at + 4 <= h.size(); at += 2 + ((std::size_t{h[at + 2]} << 8) | h[at + 3]))
        if (h[at + 1] == marker) return at;
    return h.size();
}

Bytes Slice(const Bytes& b, std::size_t at, std::size_t n) {
    return {b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n)};
}

TEST(JfifHeader, SegmentsAndSizesFollowColourSubsamplingAndRestart) {
    // Markers in order with their length fields; SOF's first component sampling.
    using S = std::vector<std::pair<int, int>>;
    // Colour layouts add segments and lengthen the frame and scan segments from 11 and 8 to 17 and
    // 12; the restart layout adds one 4-byte segment.
    const S gray = {{0xD8, 0},  {0xE0, 16}, {0xE1, 82},  {0xDB, 67},
                    {0xC0, 11}, {0xC4, 31}, {0xC4, 181}, {0xDA, 8}};
    const S colour = {{0xD8, 0},  {0xE0, 16},  {0xE1, 82}, {0xDB, 67},  {0xDB, 67}, {0xC0, 17},
                      {0xC4, 31}, {0xC4, 181}, {0xC4, 31}, {0xC4, 181}, {0xDA, 12}};
    const S colourRestart = {{0xD8, 0},  {0xE0, 16}, {0xE1, 82},  {0xDB, 67}, {0xDB, 67},  {0xDD, 4},
                             {0xC0, 17}, {0xC4, 31}, {0xC4, 181}, {0xC4, 31}, {0xC4, 181}, {0xDA, 12}};
    const S colourOther = {{0xD8, 0},  {0xE0, 16},  {0xE1, 82}, {0xDB, 67},  {0xDB, 67}, {0xC0, 11},
                           {0xC4, 31}, {0xC4, 181}, {0xC4, 31}, {0xC4, 181}, {0xDA, 8}};
    struct Case {
        BYTE subsampling;
        DWORD bits;
        bool restart;
        DWORD size;
        S segments;
        Bytes firstComponent;
    };
    // Gray: 2 + 18 + 84 + 69 + 13 + 33 + 183 + 10 = 412 bytes. Restart adds 6 to the colour size
    // of 707, and subsampling 4 at 24 bits gives 707 - 6 - 4 = 697.
    const Case cases[] = {
        {4, 8, false, 412, gray, {0x01, 0x11, 0x00}},
        {1, 24, true, 713, colourRestart, {0x01, 0x22, 0x00}},
        {1, 24, false, 707, colour, {0x01, 0x22, 0x00}},
        {2, 24, false, 707, colour, {0x01, 0x21, 0x00}},
        {3, 24, false, 707, colour, {0x01, 0x11, 0x00}},
        {4, 24, false, 697, colourOther, {0x01, 0x11, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "subsampling " << int(c.subsampling) << " bits " << c.bits);
        const Bytes h = Header(Values(c.subsampling, c.bits, c.restart, 1700, 2200));
        ASSERT_EQ(h.size(), c.size);
        EXPECT_EQ(Segments(h), c.segments);
        // SOF0: precision, Y = lines, X = samples per line, then the first component.
        const std::size_t sof = SegmentOffset(h, 0xC0);
        // Precision, then the 2200 lines and the 1700 samples passed above, each as a big-endian
        // pair.
        EXPECT_EQ(Slice(h, sof + 4, 5), (Bytes{0x08, 0x08, 0x98, 0x06, 0xA4}));
        EXPECT_EQ(Slice(h, sof + 10, 3), c.firstComponent);
    }
}

TEST(JfifHeader, AppSegmentsCarryDensitiesAndTheExifTexts) {
    const Bytes h = Header(Values(4, 8, false));
    const Bytes app0 = {0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                        0x01, 0x00, 0x01, 0x01, 0x2C, 0x00, 0xC8, 0x00, 0x00};
    EXPECT_EQ(Slice(h, 0, 2), (Bytes{0xFF, 0xD8}));
    // The densities 300 and 200 set by Values appear in this segment as big-endian pairs.
    EXPECT_EQ(Slice(h, 2, 18), app0);
    Bytes exif(80);
    ASSERT_EQ(AVMakeExifBlock(exif, "Brantomel", kModel20), 80u);
    // The EXIF block begins after SOI (2), the app segment (18) and the next segment's marker and
    // length (4), so at offset 24, and takes 82 - 2 = 80 bytes.
    EXPECT_EQ(Slice(h, 24, 80), exif);
    // The three-component scan and the restart interval, byte for byte.
    const Bytes c = Header(Values(1, 24, true));
    EXPECT_EQ(Slice(c, c.size() - 14, 14),
              (Bytes{0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00}));
    EXPECT_EQ(Slice(c, SegmentOffset(c, 0xDD), 6), (Bytes{0xFF, 0xDD, 0x00, 0x04, 0xFF, 0xFF}));
    EXPECT_EQ(Slice(h, h.size() - 10, 10),
              (Bytes{0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00}));
}

TEST(JfifHeader, QuantisationTablesGoInZigZagOrder) {
    std::array<BYTE, 64> luminance{}, chrominance{};
    std::iota(luminance.begin(), luminance.end(), BYTE{1});
    std::iota(chrominance.begin(), chrominance.end(), BYTE{101});
    JfifHeaderValues v = Values(1, 24, false);
    v.luminance = QuantTable(luminance);
    v.chrominance = QuantTable(chrominance);
    const Bytes h = Header(v);
    // Offset 104 is 2 + 18 + 84. Since entry i holds i + 1, each byte shows which row-major entry
    // sits at that zig-zag position.
    EXPECT_EQ(Slice(h, 104, 21),
              (Bytes{0xFF, 0xDB, 0x00, 0x43, 0x00, 1, 2, 9, 17, 10, 3, 4, 11, 18, 25, 33, 26, 19, 12, 5, 6}));
    // 104 + 4 header bytes + 1 table byte + 63 gives offset 172 for the 64th entry; the
    // chrominance segment starts right after it.
    EXPECT_EQ(h[104 + 68], 64);  // the last zig-zag entry is the last element
    EXPECT_EQ(Slice(h, 104 + 69, 8), (Bytes{0xFF, 0xDB, 0x00, 0x43, 0x01, 101, 102, 109}));
}

// For every subsampling from 0 to 5, both depths, with and without restart and for three model
// lengths, the segments must fill the reported size exactly, and a buffer one byte short is
// refused without being written.
TEST(JfifHeader, SizeIsWhatIsWrittenAndShortBuffersAreRefused) {
    for (BYTE subsampling = 0; subsampling <= 5; ++subsampling)
        for (DWORD bits : {8u, 24u})
            for (bool restart : {false, true})
                for (const char* model : {"", "KDX", "Telqa Orvandel"}) {
                    SCOPED_TRACE(testing::Message()
                                 << int(subsampling) << " " << bits << " " << restart << " " << model);
                    JfifHeaderValues v = Values(subsampling, bits, restart);
                    v.model = model;
                    DWORD size = 0;
                    ASSERT_TRUE(AVGetJFIFHeaderSize(subsampling, bits, &size, restart, v.make, v.model));
                    Bytes exact(size);
                    ASSERT_TRUE(AVMakeJFIFHeader(exact, v));
                    std::size_t covered = 2;
                    for (const auto& [marker, length] : Segments(exact))
                        if (marker != 0xD8) covered += 2 + static_cast<std::size_t>(length);
                    EXPECT_EQ(covered, size);
                    Bytes shorter(size - 1, 0xEE);
                    EXPECT_FALSE(AVMakeJFIFHeader(shorter, v));
                    EXPECT_EQ(shorter, Bytes(size - 1, 0xEE));
                }
    // An empty buffer is refused.
    EXPECT_FALSE(AVMakeJFIFHeader({}, Values(4, 8, false)));
    DWORD size = 7;
    // A 70000-byte model cannot fit a 16-bit segment length; the size is refused and the output
    // stays 7.
    EXPECT_FALSE(AVGetJFIFHeaderSize(4, 8, &size, false, "Brantomel", std::string(70000, 'x')));
    EXPECT_EQ(size, 7u);
}

TEST(ExifBlock, EntriesPointAtTheirTextsBehindTheIfd) {
    Bytes block(60, 0xEE);
    // The call returns the bytes it wrote, 56 here, so the last 4 bytes of the 60-byte buffer keep
    // their fill.
    ASSERT_EQ(AVMakeExifBlock(block, "Telqa", "KDX"), 56u);
    const Bytes expected = {'E',  'x',  'i',  'f',  0,   0,   'M', 'M', 0x00, 0x2A, 0,   0,   0,   8,
                            0,    2,    0x01, 0x0F, 0,   2,   0,   0,   0,    6,    0,   0,   0,   38,
                            0x01, 0x10, 0,    2,    0,   0,   0,   4,   0,    0,    0,   46,  0,   0,
                            0,    0,    'T',  'e',  'l', 'q', 'a', 0,   0,    0,    'K', 'D', 'X', 0};
    EXPECT_EQ(Slice(block, 0, 56), expected);
    EXPECT_EQ(Slice(block, 56, 4), Bytes(4, 0xEE));
    Bytes small(55);
    // One byte less than needed gives 0.
    EXPECT_EQ(AVMakeExifBlock(small, "Telqa", "KDX"), 0u);
    // Text room is the length plus its terminator, rounded up to a multiple of 4: 3 + 1 = 4, 4 + 1
    // = 5 → 8, 9 + 1 = 10 → 12, 11 + 1 = 12.
    EXPECT_EQ(ExifTextRoom("KDX"), 4u);
    EXPECT_EQ(ExifTextRoom("KDX2"), 8u);
    EXPECT_EQ(ExifTextRoom("Brantomel"), 12u);
    EXPECT_EQ(ExifTextRoom("Telqa Orvan"), 12u);
}

TEST(JpegMarkers, RestartIndicesCycleThroughEightMarkers) {
    Bytes seen;
    // Restart indices run modulo 8, so indices 8 and 9 repeat the first two markers.
    for (DWORD index = 0; index < 10; ++index) {
        BYTE out[2] = {};
        ASSERT_EQ(AVPutRestartMarker(index, out), 2u);
        EXPECT_EQ(out[0], 0xFF);
        seen.push_back(out[1]);
    }
    EXPECT_EQ(seen, (Bytes{0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD0, 0xD1}));
    BYTE eoi[3] = {0, 0, 0x55};
    EXPECT_EQ(AVPutEndOfImage(eoi), 2u);
    EXPECT_EQ(Bytes(eoi, eoi + 3), (Bytes{0xFF, 0xD9, 0x55}));
    BYTE one[1] = {0x55};
    // A buffer shorter than 2 bytes gets no marker, returns 0 and keeps its contents.
    EXPECT_EQ(AVPutEndOfImage(one), 0u);
    EXPECT_EQ(AVPutRestartMarker(3, one), 0u);
    EXPECT_EQ(one[0], 0x55);
}

TEST(ExifTexts, ModelIsTheFriendlyNameBeforeItsInstanceNumber) {
    struct Case {
        std::u16string friendly;
        std::string make, model;
    };
    // In these cases the model is the text before the first " #", and the make follows the
    // friendly name as each case pairs them.
    const Case cases[] = {
        {u"Telqa Orvandel #2", "Telqa", "Telqa Orvandel"},
        {u"Telqa Orvandel", "Telqa", "Telqa Orvandel"},
        {u"Office scanner #1 #2", "Brantomel", "Office scanner"},
        {u"", "Brantomel", ""},
        {u"Telqa #", "Telqa", "Telqa"},
    };
    for (const Case& c : cases) {
        const ExifTexts t = MakeExifTexts(c.friendly);
        EXPECT_EQ(t.make, c.make);
        EXPECT_EQ(t.model, c.model);
    }
    // Long names are cut at 255 bytes, never inside a character.
    EXPECT_EQ(MakeExifTexts(std::u16string(300, u'a')).model, std::string(255, 'a'));
    // 200 two-byte characters make 400 bytes; the model stops at 254 because 255 would split a
    // character.
    const ExifTexts wide = MakeExifTexts(std::u16string(200, u'\u00e9'));  // two bytes each
    EXPECT_EQ(wide.model.size(), 254u);
}

// Colour samples per line are PixelNum / 3 = 5100 / 3 = 1700. Lines come from the argument, not
// LineNum, and 65536 lines do not fit the header's 16-bit field, so those values are refused.
TEST(JfifHeader, WindowGivesSamplesDensitiesAndTheSidesOwnHeight) {
    RudizorWindow w{};
    w.XRes = 300;
    w.YRes = 150;
    w.ImageComp = 5;
    w.CompressArg = 2;
    w.PixelNum = 5100;
    w.LineNum = 0xFFFF;  // the whole sheet's lines; the header takes the side's
    const auto colour = JfifHeaderValuesForWindow(w, 3300, QuantTable(kStandardLuminance),
                                                  QuantTable(kStandardChrominance), true, "Telqa", "KDX");
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->samplesPerLine, 1700);
    EXPECT_EQ(colour->lines, 3300);
    EXPECT_EQ(colour->bitsPerPixel, 24u);
    EXPECT_EQ(colour->xDensity, 300);
    EXPECT_EQ(colour->yDensity, 150);
    EXPECT_TRUE(colour->restart);
    w.ImageComp = 2;
    w.PixelNum = 2550;
    const auto gray = JfifHeaderValuesForWindow(w, 65535, QuantTable(kStandardLuminance),
                                                QuantTable(kStandardChrominance), false, "Telqa", "KDX");
    ASSERT_TRUE(gray);
    EXPECT_EQ(gray->samplesPerLine, 2550);
    EXPECT_EQ(gray->bitsPerPixel, 8u);
    EXPECT_FALSE(JfifHeaderValuesForWindow(w, 65536, QuantTable(kStandardLuminance),
                                           QuantTable(kStandardChrominance), false, "Telqa", "KDX"));
}

// The header in front of a scan body that libjpeg-turbo encoded with the same tables decodes to the
// same pixels as libjpeg-turbo's own file.
TEST(JfifHeader, DecodesWithAnEncodedScanBody) {
    struct Case {
        BYTE subsampling;
        int width, height, lumaH, lumaV;
        bool restart;
    };
    const Case cases[] = {{1, 64, 48, 2, 2, false}, {1, 100, 37, 2, 2, true},  {2, 90, 40, 2, 1, false},
                          {3, 33, 65, 1, 1, false}, {4, 120, 31, 1, 1, false}, {4, 8, 8, 1, 1, true}};
    std::array<BYTE, 64> luminance{}, chrominance{};
    for (int i = 0; i < 64; ++i) {
        // The standard tables are scaled to 40% with a floor of 1: an entry of 16 becomes 16 * 40
        // / 100 = 6.
        luminance[i] = static_cast<BYTE>(std::max(1, kStandardLuminance[i] * 40 / 100));
        chrominance[i] = static_cast<BYTE>(std::max(1, kStandardChrominance[i] * 40 / 100));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "subsampling " << int(c.subsampling) << " " << c.width << "x" << c.height);
        // Subsampling 4 is the one-component case here; the others encode three components.
        const int components = c.subsampling == 4 ? 1 : 3;
        const auto pixels = kdx::testing::TestPixels(c.width, c.height, components);
        const auto file = kdx::testing::EncodeJpeg(pixels, {.width = c.width,
                                                            .height = c.height,
                                                            .components = components,
                                                            .lumaH = c.lumaH,
                                                            .lumaV = c.lumaV,
                                                            .luminance = luminance,
                                                            .chrominance = chrominance});
        ASSERT_FALSE(file.empty());
        const auto reference = kdx::testing::DecodeJpeg(file);
        ASSERT_TRUE(reference);

        JfifHeaderValues v = Values(c.subsampling, components == 3 ? 24 : 8, c.restart,
                                    static_cast<WORD>(c.width), static_cast<WORD>(c.height));
        v.luminance = QuantTable(luminance);
        v.chrominance = QuantTable(chrominance);
        Bytes stream = Header(v);
        // Only the encoded scan data is taken from libjpeg-turbo's file; tables and markers come
        // from the header under test.
        const auto body = kdx::testing::EntropyData(file);
        ASSERT_FALSE(body.empty());
        stream.insert(stream.end(), body.begin(), body.end());
        // Two more bytes are added at the end for the end-of-image marker written on the next
        // line.
        stream.resize(stream.size() + 2);
        AVPutEndOfImage(std::span<BYTE>(stream).last(2));

        std::string error;
        const auto decoded = kdx::testing::DecodeJpeg(stream, &error);
        ASSERT_TRUE(decoded) << error;
        EXPECT_EQ(decoded->width, c.width);
        EXPECT_EQ(decoded->height, c.height);
        EXPECT_EQ(decoded->components, components);
        EXPECT_EQ(decoded->warnings, 0);
        EXPECT_EQ(decoded->pixels, reference->pixels);
        // The decoder must also give back the same EXIF block the header carried.
        Bytes exif(ExifBlockSize(v.make, v.model));
        AVMakeExifBlock(exif, v.make, v.model);
        EXPECT_EQ(decoded->app1, exif);
    }
}

}  // namespace
