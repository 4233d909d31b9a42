// JPEG data of the simulated scanner in its two forms: the entropy-coded data behind a header the host
// writes, and complete files with an EXIF block. Both decode with libjpeg-turbo to the window's size.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "tests/sim/scan_host.h"

namespace {

using kdx::testing::Answer;
using kdx::testing::Bytes;
using kdx::testing::ScanHost;

// jpeg_error_mgr must come first, so the err pointer libjpeg hands to callbacks can be cast back
// to the whole struct.
struct JpegError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};
// Replaces libjpeg's default error exit, which ends the process, with a jump back to the setjmp in
// the caller.
[[noreturn]] void onJpegError(j_common_ptr c) {
    std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
}

struct Decoded {
    bool ok = false;
    unsigned width = 0, height = 0, components = 0;
    long warnings = 0;
    Bytes pixels;
    // Returns the first component of pixel (x, y), the gray value or the red channel.
    std::uint8_t at(unsigned x, unsigned y) const {
        return pixels[(std::size_t{y} * width + x) * components];
    }
};

bool decodeInto(const Bytes& file, Decoded& d) {
    jpeg_decompress_struct c;
    JpegError err;
    c.err = jpeg_std_error(&err.base);
    err.base.error_exit = onJpegError;
    // libjpeg emits warnings, such as those for corrupt data, at negative levels; counting them
    // lets a test demand a clean decode.
    err.base.emit_message = [](j_common_ptr cinfo, int level) {
        if (level < 0) ++cinfo->err->num_warnings;
    };
    // setjmp returns nonzero only after onJpegError jumps here; the decoder is destroyed and the
    // decode fails.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&c);
        return false;
    }
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, file.data(), file.size());
    jpeg_read_header(&c, TRUE);
    jpeg_start_decompress(&c);
    d.width = c.output_width;
    d.height = c.output_height;
    d.components = static_cast<unsigned>(c.output_components);
    d.pixels.resize(std::size_t{d.width} * d.height * d.components);
    while (c.output_scanline < c.output_height) {
        // Each scanline is decoded straight into its row of pixels, one row per call.
        JSAMPROW row = d.pixels.data() + std::size_t{c.output_scanline} * d.width * d.components;
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    d.warnings = err.base.num_warnings;
    jpeg_destroy_decompress(&c);
    return true;
}

Decoded decode(const Bytes& file) {
    Decoded d;
    d.ok = decodeInto(file, d);
    return d;
}

// A header for bare scan data, as a host would write one: the start of a small file encoded with the
// same tables, sampling and restart interval, its frame changed to the image's size.
bool tinyFile(bool colour, int h, int v, const Bytes& tables, unsigned restart, unsigned char** out,
              unsigned long* size) {
    jpeg_compress_struct c;
    JpegError err;
    c.err = jpeg_std_error(&err.base);
    err.base.error_exit = onJpegError;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, out, size);
    // A 16×16 all-black image: only its headers are kept, so its size does not matter.
    c.image_width = c.image_height = 16;
    c.input_components = colour ? 3 : 1;
    c.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    for (int t = 0; t < 2; ++t) {
        unsigned table[64];
        for (int i = 0; i < 64; ++i)
            table[i] = tables[static_cast<std::size_t>(64 * t + i)];
        // Installs the 128 given bytes as two 64-entry tables at scale 100, forced to baseline, so
        // the header matches the tables sent to the scanner.
        jpeg_add_quant_table(&c, t, table, 100, TRUE);
    }
    // Only component 0 carries the sampling factors; the chroma components keep 1×1.
    c.comp_info[0].h_samp_factor = h;
    c.comp_info[0].v_samp_factor = v;
    // The restart interval in MCUs must match where the scan data has its restart markers, or
    // decoding goes wrong.
    c.restart_interval = restart;
    jpeg_start_compress(&c, TRUE);
    JSAMPLE line[16 * 3] = {};
    for (int y = 0; y < 16; ++y) {
        JSAMPROW row = line;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return true;
}

Bytes hostHeader(bool colour, std::uint8_t subsampling, const Bytes& tables, unsigned width, unsigned height,
                 unsigned restart) {
    // Subsampling 1 gives 2×2 sampling (4:2:0), 2 gives 2×1 (4:2:2), and 3 or a gray image gives
    // 1×1.
    const int h = colour && subsampling <= 2 ? 2 : 1, v = colour && subsampling == 1 ? 2 : 1;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool ok = tinyFile(colour, h, v, tables, restart, &out, &size);
    // If encoding failed, the file stays empty, the loop below never runs, and an empty header
    // comes back.
    Bytes file(out, out + (ok ? size : 0));
    // jpeg_mem_dest allocated the buffer with malloc, so it is released with free once it has been
    // copied.
    std::free(out);
    // Walks the segments after SOI. Each one is a two-byte marker followed by a length that counts
    // itself but not the marker.
    for (std::size_t at = 2; at + 4 <= file.size();) {
        const std::size_t length = sim::get16(file, at + 2);
        // In SOF0 the height sits five bytes after the marker's 0xFF and the width seven bytes
        // after, both big-endian.
        if (file[at + 1] == 0xC0) {
            sim::put16(file, at + 5, height);
            sim::put16(file, at + 7, width);
        }
        at += 2 + length;
        // at has already advanced, so this looks back at the marker of the segment just passed;
        // the header ends after the SOS segment, where scan data begins.
        if (file[at - 2 - length + 1] == 0xDA)
            return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return {};
}

// Reads a NUL-terminated string from offset at, stopping at the buffer's end.
std::string textAt(const Bytes& b, std::size_t at) {
    std::string s;
    while (at < b.size() && b[at])
        s += static_cast<char>(b[at++]);
    return s;
}

struct Case {
    const char* name;
    std::uint32_t mode;
    std::uint8_t subsampling;
    bool completeFiles;
    bool strips;  // duplex in the strip transfer mode; else simplex
};

class ScanJpegTest : public ::testing::TestWithParam<Case> {};

TEST_P(ScanJpegTest, SidesDecodeToTheWindowsSize) {
    const Case& c = GetParam();
    sim::KdxCommandSet device;
    ScanHost host(device);
    device.update([&](sim::Model& m) {
        // Bit 0 of extraAbilities is the only difference between the two forms: set for complete
        // files, clear for bare data.
        m.inquiry.extraAbilities = c.completeFiles ? 0x11 : 0x10;
        m.duplexTransferMode = c.strips ? 6 : 0;
        m.scan.stripLines = 32;
    });
    // One sheet printed on both sides.
    device.paper([](sim::PaperStack& p) { p.load(sim::Feed::Adf, true, 1); });
    const bool colour = c.mode == 128;
    const unsigned pixels = 200, sideLines = 120;
    Bytes tables(128);
    for (std::size_t i = 0; i < 128; ++i)
        tables[i] = static_cast<std::uint8_t>(i < 64 ? 6 + i / 8 : 10 + i % 9);
    // Byte 3 holds the block length: 4 + 128 table bytes = 132 = 0x84.
    Bytes sent = {0, 0, 0x64, 0x84};
    sent.insert(sent.end(), tables.begin(), tables.end());
    ASSERT_EQ(host.send(0x8B, sent).status, 0);
    // Colour lines take three bytes a pixel, 600 bytes here. A strip-mode duplex window counts the
    // lines of both sides, so its lines field is 240.
    ASSERT_EQ(host.setWindow({.bytesPerLine = colour ? pixels * 3 : pixels,
                              .lines = c.strips ? 2 * sideLines : sideLines,
                              .mode = c.mode,
                              .source = std::uint16_t(c.strips ? 4 : 1),
                              .compression = 3,
                              .subsampling = c.subsampling})
                  .status,
              0);
    ASSERT_EQ(host.reserve(0).status, 0);

    // Each side's data, strip by strip, with the restart markers the host puts in at strip ends.
    Bytes sides[2];
    unsigned stripLines[2] = {};
    int side = 0, ended = 0, strips[2] = {};
    // The 1000-read cap ends the loop if no end of image ever arrives; the assertion below then
    // fails.
    for (int reads = 0; ended < (c.strips ? 2 : 1) && reads < 1000; ++reads) {
        const Answer a = host.read(0, 4096);
        sides[side].insert(sides[side].end(), a.data.begin(), a.data.end());
        if (a.ascq() == 0x22) {
            // The strip length is taken from the first strip end of each side.
            if (!stripLines[side]) stripLines[side] = a.value2();
            // A restart marker goes in after each strip of data, cycling RST0 to RST7 as the
            // decoder expects.
            sides[side].insert(sides[side].end(),
                               {0xFF, static_cast<std::uint8_t>(0xD0 + strips[side]++ % 8)});
        }
        if (a.ascq() == 0x04) {
            ++ended;
            EXPECT_EQ(a.value1(), pixels);
        }
        // In strip mode every reported condition, strip end or end of image, hands over to the
        // other side.
        if (c.strips && a.ascq()) side = 1 - side;  // the side changes with every strip end
    }
    ASSERT_EQ(ended, c.strips ? 2 : 1);
    EXPECT_EQ(host.release(0).status, 0);

    for (int s = 0; s < (c.strips ? 2 : 1); ++s) {
        SCOPED_TRACE(s);
        Bytes file = sides[s];
        if (c.strips) {
            EXPECT_EQ(stripLines[s], 32u);
            EXPECT_EQ(strips[s], 3);  // 32, 32, 32 and the last 24 lines
        }
        if (!c.completeFiles) {
            const unsigned mcuWidth = colour && c.subsampling <= 2 ? 16 : 8;
            const unsigned mcuHeight = colour && c.subsampling == 1 ? 16 : 8;
            // Restart interval = MCUs per row × MCU rows per 32-line strip. For colour 4:2:0 that
            // is ceil(200/16) = 13 × 2 = 26, and for gray ceil(200/8) = 25 × 4 = 100.
            const unsigned restart = c.strips ? (pixels + mcuWidth - 1) / mcuWidth * (32 / mcuHeight) : 0;
            file = hostHeader(colour, c.subsampling, tables, pixels, sideLines, restart);
            ASSERT_FALSE(file.empty());
            file.insert(file.end(), sides[s].begin(), sides[s].end());
            // Adds the EOI marker after the bare scan data.
            file.insert(file.end(), {0xFF, 0xD9});
        } else {
            ASSERT_GE(file.size(), 64u);
            EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{0xFF, 0xD8, 0xFF, 0xE1}));
            EXPECT_EQ(textAt(file, 6), "Exif");
            // The TIFF header follows SOI, APP1, the length and "Exif" with its two NUL bytes: 2 +
            // 2 + 2 + 6 = 12. APP1's length counts from offset 4.
            const std::size_t tiff = 12, app1End = 4 + sim::get16(file, 4);
            EXPECT_EQ(textAt(file, tiff).substr(0, 2), "MM");
            for (std::size_t at = tiff + 8; at < app1End; ++at)
                ASSERT_NE(file[at], 0xFF) << "at " << at;  // nothing in the EXIF data looks like a marker
            // The IFD right after the 8-byte TIFF header holds two 12-byte entries: Make (0x010F)
            // at tiff+10, with its string offset at +18, and Model (0x0110) at tiff+22, with its
            // count at +26 and offset at +30.
            EXPECT_EQ(sim::get16(file, tiff + 8), 2);
            EXPECT_EQ(sim::get16(file, tiff + 10), 0x010F);
            EXPECT_EQ(textAt(file, tiff + sim::get32(file, tiff + 18)), "BRANTOML");
            EXPECT_EQ(sim::get16(file, tiff + 22), 0x0110);
            // 12 is "KDX Scanner" with its NUL byte.
            EXPECT_EQ(sim::get32(file, tiff + 26), 12u);
            EXPECT_EQ(textAt(file, tiff + sim::get32(file, tiff + 30)), "KDX Scanner");
            EXPECT_EQ(Bytes(file.end() - 2, file.end()), (Bytes{0xFF, 0xD9}));
        }
        const Decoded d = decode(file);
        ASSERT_TRUE(d.ok);
        // Misplaced restart markers or short data show up as warnings rather than errors, so a
        // zero count is what checks the stitched stream.
        EXPECT_EQ(d.warnings, 0);
        EXPECT_EQ(d.width, pixels);
        EXPECT_EQ(d.height, sideLines);
        EXPECT_EQ(d.components, colour ? 3u : 1u);
        EXPECT_LT(d.at(1, 1), 80);                               // the frame
        EXPECT_GT(d.at(pixels / 2, sideLines * 24 / 100), 200);  // white paper below the grey wedge
    }
}

// Each case's name becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    Forms, ScanJpegTest,
    ::testing::Values(Case{"colour420", 128, 1, false, false}, Case{"colour422", 128, 2, false, false},
                      Case{"colour444", 128, 3, false, false}, Case{"gray", 16, 4, false, false},
                      Case{"colour420Files", 128, 1, true, false}, Case{"grayFiles", 16, 4, true, false},
                      Case{"colourStrips", 128, 1, false, true}, Case{"colourStripFiles", 128, 1, true, true},
                      Case{"grayStrips", 16, 4, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
