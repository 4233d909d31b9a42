/*
 * Builds the bytes a simulated side sends. It settles the width in pixels and bytes from the
 * window or a narrower raw crop, then renders the test page or white paper at that size. The
 * picture is then either scanned into raw lines cut into strips of whole lines, or handed to the
 * JPEG encoder, whose strip bounds it takes over. Background sides skip rendering: every byte
 * holds one value and the image is one strip.
 */
#include "sim/side_image_builder.h"

#include <algorithm>
#include "sim/jpeg_image.h"
#include "sim/test_page.h"

namespace sim {
namespace {

// Line art packs eight pixels per byte, rounded up, so 10 pixels take 2 bytes; colour takes three
// bytes per pixel.
std::uint32_t bytesFor(ImageKind kind, std::uint32_t pixels) {
    switch (kind) {
        case ImageKind::Colour:
            return pixels * 3;
        case ImageKind::Gray:
            return pixels;
        case ImageKind::LineArt:
            break;
    }
    return (pixels + 7) / 8;
}

// The window's pixels per line in the picture: line art windows count the pixels of whole bytes.
std::uint32_t windowPixels(const ScanWindow& w) {
    switch (w.kind) {
        case ImageKind::Colour:
            return w.bytesPerLine / 3;
        case ImageKind::Gray:
            return w.bytesPerLine;
        case ImageKind::LineArt:
            break;
    }
    return w.bytesPerLine * 8;
}

// Strips hold `stripLines` lines each (0: one strip), and the last takes the rest. For example, 10
// lines at 4 give strips of 4, 4 and 2 lines, ending after 4, 8 and 10 lines' bytes. No lines give
// no strips.
void cutIntoStrips(SideImage& s, std::uint32_t lines, std::uint32_t stripLines) {
    s.stripEnds.clear();
    s.stripLines.clear();
    const std::uint32_t step = stripLines ? stripLines : lines;
    for (std::uint32_t done = 0; done < lines; done += step) {
        const std::uint32_t n = std::min(step, lines - done);
        s.stripLines.push_back(n);
        s.stripEnds.push_back(std::size_t{done + n} * s.bytesPerLine);
    }
}

}  // namespace

std::uint8_t backgroundValue(ImageKind kind, bool back) {
    if (kind == ImageKind::LineArt) return 0xFF;  // white: a set bit is a light pixel
    return back ? 0xDC : 0xE6;
}

SideImage backgroundImage(const ScanWindow& w, std::uint32_t lines, std::uint8_t value) {
    SideImage s;
    s.pixels = windowPixels(w);
    s.bytesPerLine = w.bytesPerLine;
    s.bytes.assign(std::size_t{lines} * w.bytesPerLine, value);
    cutIntoStrips(s, lines, 0);
    return s;
}

std::optional<SideImage> buildSideImage(const ScanWindow& w, std::uint32_t lines, const SideRequest& r) {
    const std::uint32_t fullPixels = windowPixels(w);
    if (lines == 0 || fullPixels == 0) return std::nullopt;
    // A crop applies only to raw data narrower than the window; a crop of 0, or one at least the
    // window's width, keeps the full width.
    const bool crop = !w.jpeg && r.cropPixels && r.cropPixels < fullPixels;
    SideImage s;
    s.pixels = crop ? r.cropPixels : fullPixels;
    s.bytesPerLine = crop ? bytesFor(w.kind, r.cropPixels) : w.bytesPerLine;
    s.blank = r.reportBlank;
    const Picture picture =
        r.printed ? renderTestPage(s.pixels, lines, r.page, r.back) : whitePage(s.pixels, lines);
    if (!w.jpeg) {
        s.bytes = scanLines(picture, w.kind, s.bytesPerLine);
        cutIntoStrips(s, lines, r.stripLines);
        return s;
    }
    JpegSettings js;
    js.colour = w.kind == ImageKind::Colour;
    js.subsampling = w.subsampling;
    js.tables = r.tables;
    js.completeFile = r.completeJpeg;
    js.xDensity = w.xResolution;
    js.yDensity = w.yResolution;
    js.make = r.make;
    js.model = r.model;
    // JPEG strips are whole MCU rows, at least one: with 16-line MCUs, 40 lines become 32 and 8
    // become 16.
    if (r.stripLines) js.stripLines = std::max(mcuHeight(js), r.stripLines / mcuHeight(js) * mcuHeight(js));
    std::optional<JpegData> jpeg = encodeJpeg(picture, js);
    if (!jpeg) return std::nullopt;
    s.bytes = std::move(jpeg->bytes);
    s.stripEnds = std::move(jpeg->stripEnds);
    s.stripLines = std::move(jpeg->stripLines);
    return s;
}

}  // namespace sim
