/*
 * Builds the JPEG header bytes placed before compressed scan data: SOI, a JFIF APP0, an APP1 Exif
 * block carrying make and model, quantization tables, an optional DRI, SOF0, Huffman tables and
 * SOS. AVGetJFIFHeaderSize adds up the same segment choices that AVMakeJFIFHeader writes, and the
 * writer only succeeds when its final position equals that size, so any change to one must be
 * mirrored in the other. JfifHeaderValuesForWindow derives the header values from a scan window.
 * Restart and end-of-image markers are written separately by their own small helpers.
 */
#include "lld/core/jfif_header.h"

#include <algorithm>
#include <array>
#include <cstring>
#include "lld/core/exif_texts.h"
#include "lld/protocol/byte_order.h"

namespace {

// Segment sizes, markers included.
constexpr DWORD kSoiApp0Size = 2 + 18;
// Marker 2, length 2, table id 1 and 64 entries.
constexpr DWORD kDqtSize = 69;
// Marker, length and the two-byte restart interval.
constexpr DWORD kDriSize = 6;
constexpr DWORD kSofColourSize = 19, kSofOneComponentSize = 13;
// Each size covers both its DC and its AC segment: DC is 2 + 2 + 1 + 16 + 12 values = 33, AC is 2
// + 2 + 1 + 16 + 162 values = 183.
constexpr DWORD kDhtLuminanceSize = 33 + 183, kDhtChrominanceSize = 33 + 183;
// Marker 2, length 2, count 1, 2 bytes per component and 3 spectral bytes: 10 for one component,
// 14 for three.
constexpr DWORD kSosThreeSize = 14, kSosOneSize = 10;
// 16 header bytes, two 12-byte IFD entries and a 4-byte next-IFD offset; the texts start right
// after.
constexpr std::size_t kExifFixedSize = 44;
// A segment's length field is 16 bits wide and counts itself.
constexpr std::size_t kMaxSegmentLength = 0xFFFF;

// Zig-zag position k holds the table element at kZigZag[k] (row order).
constexpr std::array<BYTE, 64> kZigZag = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                          12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                          35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                          58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The typical Huffman tables of the JPEG standard: code counts per length 1-16, then the values.
struct HuffmanTable {
    // The high nibble is the class (0 DC, 1 AC) and the low nibble is the table id.
    BYTE classAndId;
    std::array<BYTE, 16> counts;
    // Must hold exactly as many values as the counts add up to.
    std::span<const BYTE> values;
};

// Twelve values, matching the counts of both DC tables, which share them.
constexpr BYTE kDcValues[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// 162 values, the sum of kAcLuminance's counts.
constexpr BYTE kAcLuminanceValues[] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22,
    0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33,
    0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34,
    0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55,
    0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76,
    0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5,
    0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4,
    0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1,
    0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
// 162 values, the sum of kAcChrominance's counts.
constexpr BYTE kAcChrominanceValues[] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13,
    0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62,
    0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29,
    0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54,
    0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75,
    0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94,
    0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3,
    0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2,
    0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea,
    0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

const HuffmanTable kDcLuminance{0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, kDcValues};
const HuffmanTable kAcLuminance{
    0x10, {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d}, kAcLuminanceValues};
const HuffmanTable kDcChrominance{0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, kDcValues};
const HuffmanTable kAcChrominance{
    0x11, {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}, kAcChrominanceValues};

// 24 bits per pixel is the only colour case; quantization and Huffman table counts follow from
// this.
bool IsColour(DWORD bitsPerPixel) {
    return bitsPerPixel == 24;
}
// Three components in SOF0 and SOS; other values give one component, also for colour.
bool HasThreeComponents(BYTE subsampling) {
    // PutFrame indexes a four-entry sampling table with this value, so these constants must stay
    // within 1 to 3.
    return subsampling >= jpeg_subsampling::k420 && subsampling <= jpeg_subsampling::k444;
}

// Sequential writes into a buffer whose size the caller checked against the header size beforehand.
class SegmentWriter final {
  public:
    explicit SegmentWriter(std::span<BYTE> out) : out_(out) {}
    void Byte(BYTE b) { out_[pos_++] = b; }
    void Bytes(std::span<const BYTE> bytes) {
        std::copy(bytes.begin(), bytes.end(), out_.subspan(pos_, bytes.size()).begin());
        pos_ += bytes.size();
    }
    void Word(DWORD w) {
        rudizor::putBE16(out_, pos_, w);
        pos_ += 2;
    }
    std::span<BYTE> Rest() const { return out_.subspan(pos_); }
    void Skip(std::size_t n) { pos_ += n; }
    std::size_t Position() const { return pos_; }

  private:
    std::span<BYTE> out_;
    std::size_t pos_ = 0;
};

// Length 67 = 2 + 1 + 64. The id byte also carries precision 0, meaning 8-bit entries.
void PutQuantTable(SegmentWriter& w, BYTE id, QuantTable table) {
    w.Word(0xFFDB);
    w.Word(67);
    w.Byte(id);
    for (BYTE natural : kZigZag)
        w.Byte(table[natural]);
}

void PutHuffmanTable(SegmentWriter& w, const HuffmanTable& t) {
    w.Word(0xFFC4);
    // Gives 31 for a DC table and 181 for an AC table.
    w.Word(static_cast<DWORD>(2 + 1 + t.counts.size() + t.values.size()));
    w.Byte(t.classAndId);
    w.Bytes(t.counts);
    w.Bytes(t.values);
}

void PutFrame(SegmentWriter& w, const JfifHeaderValues& v) {
    // Three components need both a colour depth and a three-component subsampling; colour with
    // another subsampling gets one component.
    const bool three = IsColour(v.bitsPerPixel) && HasThreeComponents(v.subsampling);
    w.Word(0xFFC0);
    // The length excludes the marker: 17 = 8 + 3 × 3 and 11 = 8 + 3.
    w.Word(three ? 17 : 11);
    w.Byte(8);
    w.Word(v.lines);
    w.Word(v.samplesPerLine);
    if (!three) {
        // Component 1, sampling one by one, quantization table 0.
        const BYTE one[] = {1, 0x01, 0x11, 0x00};
        w.Bytes(one);
        return;
    }
    // Luminance sampling factors by subsampling value: 0x22 is two by two, 0x21 two across by one
    // down, 0x11 one by one. The chroma components 2 and 3 stay at 0x11 and use quantization table
    // 1.
    constexpr BYTE kLuminanceSampling[] = {0, 0x22, 0x21, 0x11};
    const BYTE components[] = {3,    0x01, kLuminanceSampling[v.subsampling], 0x00, 0x02, 0x11, 0x01, 0x03,
                               0x11, 0x01};
    w.Bytes(components);
}

void PutScan(SegmentWriter& w, const JfifHeaderValues& v) {
    // The component count follows the subsampling alone, as the scan of this scanner family does.
    if (HasThreeComponents(v.subsampling)) {
        // Components 1 to 3, with luminance on Huffman tables 0/0 and chroma on 1/1, then spectral
        // range 0 to 63 and no approximation.
        constexpr BYTE kThree[] = {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00,
                                   0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00};
        w.Bytes(kThree);
    } else {
        constexpr BYTE kOne[] = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
        w.Bytes(kOne);
    }
}

}  // namespace

// The Exif payload alone; the APP1 marker and length field are not included.
std::size_t ExifBlockSize(std::string_view make, std::string_view model) {
    return kExifFixedSize + ExifTextRoom(make) + ExifTextRoom(model);
}

// Returns false for a null size or an Exif block too large for one segment's length field. For
// example, grey without restart gives 20 + 69 + 13 + 216 + 10 = 328, plus the Exif block, plus 4.
bool AVGetJFIFHeaderSize(BYTE subsampling, DWORD bitsPerPixel, DWORD* size, bool restart,
                         std::string_view make, std::string_view model) {
    const std::size_t exif = ExifBlockSize(make, model);
    if (!size || exif + 2 > kMaxSegmentLength) return false;
    DWORD total = kSoiApp0Size + kDqtSize;
    if (restart) total += kDriSize;
    if (IsColour(bitsPerPixel)) {
        total += kDqtSize + (HasThreeComponents(subsampling) ? kSofColourSize : kSofOneComponentSize);
        total += kDhtLuminanceSize + kDhtChrominanceSize;
    } else {
        total += kSofOneComponentSize + kDhtLuminanceSize;
    }
    total += HasThreeComponents(subsampling) ? kSosThreeSize : kSosOneSize;
    *size = total + static_cast<DWORD>(exif) + 4;
    return true;
}

// Writes only the first size bytes of buffer. Returns false when the size cannot be computed, when
// buffer is shorter than size, or when the bytes written differ from size.
bool AVMakeJFIFHeader(std::span<BYTE> buffer, const JfifHeaderValues& v) {
    DWORD size = 0;
    if (!AVGetJFIFHeaderSize(v.subsampling, v.bitsPerPixel, &size, v.restart, v.make, v.model) ||
        buffer.size() < size)
        return false;
    SegmentWriter w(buffer.first(size));
    w.Word(0xFFD8);

    w.Word(0xFFE0);
    // 2 length + 5 identifier + 2 version + 1 unit + 4 density + 2 thumbnail bytes = 16.
    w.Word(16);
    constexpr BYTE kJfif[] = {'J', 'F', 'I', 'F', 0, 1, 0, 1};  // version 1.00, densities in dots per inch
    w.Bytes(kJfif);
    w.Word(v.xDensity);
    w.Word(v.yDensity);
    // A thumbnail of zero by zero, so no thumbnail data follows.
    w.Byte(0);
    w.Byte(0);

    const std::size_t exif = ExifBlockSize(v.make, v.model);
    w.Word(0xFFE1);
    w.Word(static_cast<DWORD>(exif + 2));
    // The size check above leaves room for the block, so it is written in full; Skip moves past
    // it.
    w.Skip(AVMakeExifBlock(w.Rest(), v.make, v.model));

    PutQuantTable(w, 0, v.luminance);
    // Colour uses a second table with id 1 for chroma, matching the frame's component entries.
    if (IsColour(v.bitsPerPixel)) PutQuantTable(w, 1, v.chrominance);
    if (v.restart) {
        constexpr BYTE kDri[] = {0xFF, 0xDD, 0x00, 0x04, 0xFF, 0xFF};  // every 65535 MCUs: at strip ends only
        w.Bytes(kDri);
    }
    PutFrame(w, v);
    PutHuffmanTable(w, kDcLuminance);
    PutHuffmanTable(w, kAcLuminance);
    if (IsColour(v.bitsPerPixel)) {
        PutHuffmanTable(w, kDcChrominance);
        PutHuffmanTable(w, kAcChrominance);
    }
    PutScan(w, v);
    // A mismatch means the writes and AVGetJFIFHeaderSize disagree.
    return w.Position() == size;
}

std::optional<JfifHeaderValues> JfifHeaderValuesForWindow(const RudizorWindow& window, DWORD sideLines,
                                                          QuantTable luminance, QuantTable chrominance,
                                                          bool restart, std::string_view make,
                                                          std::string_view model) {
    // The frame's line count is a 16-bit field, so larger sides get no header.
    if (sideLines > 0xFFFF) return std::nullopt;
    JfifHeaderValues v{.subsampling = window.CompressArg,
                       .bitsPerPixel = window.ImageComp > 2 ? 24u : 8u,
                       .samplesPerLine = window.PixelNum,
                       .lines = static_cast<WORD>(sideLines),
                       .xDensity = window.XRes,
                       .yDensity = window.YRes,
                       .luminance = luminance,
                       .chrominance = chrominance,
                       .restart = restart,
                       .make = make,
                       .model = model};
    // A colour window's pixel count is divided by three, for example 7500 becomes 2500 samples.
    if (v.bitsPerPixel == 24) v.samplesPerLine = static_cast<WORD>(v.samplesPerLine / 3);
    return v;
}

// Returns 0 when out is too small. The zero fill supplies the next-IFD offset and pads the texts.
// The head is "Exif" with two zero bytes, a big-endian TIFF header whose IFD starts at offset 8,
// and an entry count of 2.
std::size_t AVMakeExifBlock(std::span<BYTE> out, std::string_view make, std::string_view model) {
    const std::size_t size = ExifBlockSize(make, model);
    if (out.size() < size) return 0;
    std::span<BYTE> block = out.first(size);
    std::fill(block.begin(), block.end(), BYTE{0});
    constexpr BYTE kHead[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0x00, 0x2A, 0, 0, 0, 8, 0, 2};
    std::copy(std::begin(kHead), std::end(kHead), block.begin());
    std::size_t entry = 16;
    std::size_t text = kExifFixedSize;
    // Tags 0x010F and 0x0110 are the TIFF Make and Model entries; the second text starts
    // ExifTextRoom(make) bytes after the first.
    AVPutExifAsciiEntry(block, entry, text, 0x010F, make, ExifTextRoom(make));
    AVPutExifAsciiEntry(block, entry, text, 0x0110, model, ExifTextRoom(model));
    return size;
}

// Writes one 12-byte IFD entry at entryPos and its NUL-ended text at textPos, then advances both
// positions.
void AVPutExifAsciiEntry(std::span<BYTE> block, std::size_t& entryPos, std::size_t& textPos, WORD tag,
                         std::string_view text, std::size_t advance) {
    rudizor::putBE16(block, entryPos, tag);
    rudizor::putBE16(block, entryPos + 2, 2);  // ASCII
    rudizor::putBE32(block, entryPos + 4, static_cast<DWORD>(text.size() + 1));
    // Offsets count from the TIFF header, 6 bytes into the block, so a text at 44 is stored as 38.
    rudizor::putBE32(block, entryPos + 8, static_cast<DWORD>(textPos - 6));
    entryPos += 12;
    std::span<BYTE> at = block.subspan(textPos, text.size() + 1);
    std::copy(text.begin(), text.end(), at.begin());
    at[text.size()] = 0;
    textPos += advance;
}

// Restart markers cycle through 0xFFD0 to 0xFFD7, so index 9 writes 0xFFD1. Returns the bytes
// written, or 0 when out has fewer than 2.
std::size_t AVPutRestartMarker(DWORD index, std::span<BYTE> out) {
    if (out.size() < 2) return 0;
    out[0] = 0xFF;
    out[1] = static_cast<BYTE>(0xD0 + index % 8);
    return 2;
}

// Returns 2 after writing the EOI marker, or 0 when out is too short.
std::size_t AVPutEndOfImage(std::span<BYTE> out) {
    if (out.size() < 2) return 0;
    out[0] = 0xFF;
    out[1] = 0xD9;
    return 2;
}
