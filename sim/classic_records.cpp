/*
 * Builds the classic inquiry record from an Inquiry model and turns a SET WINDOW parameter list
 * into a ScanWindow. The record starts as a zero-filled buffer of kClassicInquiryLength bytes;
 * text, counts and 16-bit fields go in at fixed offsets, and capability bits taken from the
 * ability bytes and feature word are then set from one table. Because bits are only ever set, a
 * flag that is off stays zero from the fill. Parsing checks the list's header and length first and
 * rejects image modes it does not map.
 */
#include "sim/classic_records.h"

#include <algorithm>
#include <numeric>
#include <string>
#include "sim/device_records.h"

namespace sim {
namespace {

// Copies at most `size` characters, with no padding or terminator; shorter text leaves the rest of
// the field at the buffer's zeros.
void putText(std::span<std::uint8_t> r, std::size_t at, const std::string& text, std::size_t size) {
    std::copy_n(text.begin(), std::min(text.size(), size), r.begin() + static_cast<std::ptrdiff_t>(at));
}

// Sets the bit only when `on` and never clears it, so it depends on the record starting
// zero-filled.
void setBit(std::span<std::uint8_t> r, std::size_t at, int bit, bool on) {
    if (on) r[at] = static_cast<std::uint8_t>(r[at] | (1u << bit));
}

bool bitOf(std::uint32_t value, int bit) {
    return ((value >> bit) & 1) != 0;
}

// The mean of three levels is 128 or less: the side is a dark one.
bool darkLevels(const std::array<std::uint8_t, 3>& levels) {
    // Integer mean: levels {100, 150, 130} sum to 380, which gives 126 and counts as dark.
    return std::accumulate(levels.begin(), levels.end(), 0u) / 3 <= 128;
}

// The descriptor follows the 8-byte header. At least 62 descriptor bytes are required, which
// covers the highest offset read, d[60].
constexpr std::size_t kDescriptorAt = 8, kLeastDescriptor = 62;

}  // namespace

std::vector<std::uint8_t> classicInquiryRecord(const Inquiry& q) {
    std::vector<std::uint8_t> r(kClassicInquiryLength, 0);
    r[0] = q.qualifier;
    // Additional length: the bytes after byte 4, 159 - 5 = 154.
    r[4] = static_cast<std::uint8_t>(kClassicInquiryLength - 5);
    putText(r, 8, q.vendor, 8);
    putText(r, 16, q.product, 16);
    putText(r, 32, q.revision, 4);
    // Resolutions are stored in hundreds of dpi, truncated: 600 gives 6 and 150 gives 1.
    r[37] = r[89] = static_cast<std::uint8_t>(q.opticalResolution / 100);
    // A nonzero value in the low six bits of scannerKind selects maxResolution; otherwise
    // maxResolutionAlt is used.
    const std::uint16_t most = (q.scannerKind & 0x3F) ? q.maxResolution : q.maxResolutionAlt;
    r[38] = static_cast<std::uint8_t>(most / 100);
    for (std::size_t at : {40, 42, 44, 46})
        put16(r, at, most);
    r[54] = q.colorBound;
    r[55] = q.grayBound;
    r[56] = q.gray4Bound;
    r[57] = q.lineartBound;
    r[58] = q.halftoneBound;
    r[59] = q.errorDiffusionBound;
    // scannerKind's low byte plus bit 1 of features, added rather than ORed, then cut to a byte.
    r[62] = static_cast<std::uint8_t>((q.scannerKind & 0xFF) + (q.features & 2));
    // The count is the full list size, but at most 10 entries are copied, into bytes 65 to 74.
    r[63] = static_cast<std::uint8_t>(q.halftones.size());
    std::copy_n(q.halftones.begin(), std::min<std::size_t>(q.halftones.size(), 10), r.begin() + 65);
    r[64] = q.errorDiffusionCount;
    put16(r, 77, q.transparencyMaxWidth);
    put16(r, 79, q.transparencyMaxLength);
    put16(r, 81, q.flatbedMaxWidth);
    put16(r, 83, q.flatbedMaxLength);
    put16(r, 85, q.adfMaxWidth);
    put16(r, 87, q.adfMaxLength);
    r[92] = q.buttons;
    r[129] = q.yCbCr;
    r[130] = q.adfHardMaxLengthHigh;
    put16(r, 131, q.adfHardMaxLength);
    put16(r, 134, q.words80[1]);
    put16(r, 136, q.words80[3]);
    put16(r, 138, q.words80[0]);
    put16(r, 140, q.words80[2]);
    setBit(r, 154, 0, darkLevels(q.frontLevels));
    setBit(r, 154, 4, darkLevels(q.rearLevels));

    const std::uint8_t b88 = q.abilities[0], b89 = q.abilities[1], b90 = q.abilities[2], b91 = q.abilities[3],
                       b92 = q.abilities[4];
    const std::uint16_t w56 = q.features;
    struct Flag {
        std::size_t at;
        int bit;
        bool on;
    };
    // Each entry names the byte and bit in the record and the source bit in an ability byte or the
    // feature word; entries with `true` are always set.
    const Flag flags[] = {
        {39, 6, bitOf(b88, 7)},
        {39, 4, bitOf(b88, 6)},
        {50, 7, bitOf(b88, 5)},
        {50, 2, bitOf(b88, 4)},
        {50, 1, bitOf(b88, 3)},
        {50, 0, bitOf(b88, 2)},
        {51, 5, bitOf(b88, 1)},
        {51, 0, bitOf(b88, 0)},
        {51, 2, true},
        {52, 1, bitOf(b89, 7)},
        {52, 4, true},
        {93, 0, bitOf(b89, 5)},
        {94, 5, bitOf(w56, 6)},
        {94, 3, bitOf(w56, 7) && bitOf(w56, 8)},
        {94, 2, bitOf(b91, 0)},
        {95, 1, true},
        {95, 2, true},
        {95, 0, bitOf(w56, 8)},
        {128, 7, bitOf(w56, 9) || bitOf(b90, 5)},
        {128, 4, bitOf(b91, 1)},
        {128, 0, bitOf(b89, 0)},
        {133, 7, bitOf(b90, 0) || bitOf(b90, 1)},
        {133, 5, bitOf(b92, 1)},
        {133, 0, bitOf(b90, 3)},
        {148, 7, bitOf(w56, 7)},
        {149, 0, bitOf(b89, 6)},
        {149, 2, bitOf(b89, 6)},
        {155, 0, !bitOf(w56, 5)},
        {155, 1, !bitOf(w56, 4)},
        {156, 5, bitOf(b90, 5)},
        {156, 6, bitOf(b90, 6)},
        {157, 5, bitOf(b90, 2)},
        {157, 3, bitOf(b90, 4)},
        {157, 0, bitOf(b91, 2)},
        {158, 7, bitOf(b91, 4)},
        {158, 2, bitOf(w56, 11) || bitOf(b92, 6)},
        {158, 1, bitOf(w56, 10) || bitOf(b92, 7)},
    };
    for (const Flag& f : flags)
        setBit(r, f.at, f.bit, f.on);
    return r;
}

std::optional<ScanWindow> parseClassicWindow(std::span<const std::uint8_t> list) {
    // Rejects a list that is too short, has a nonzero byte among bytes 0 to 5, or whose big-endian
    // length at bytes 6 and 7 plus 8 differs from its size.
    if (list.size() < kDescriptorAt + kLeastDescriptor || get16(list, 6) + kDescriptorAt != list.size() ||
        std::any_of(list.begin(), list.begin() + 6, [](std::uint8_t b) { return b != 0; }))
        return std::nullopt;
    const std::span<const std::uint8_t> d = list.subspan(kDescriptorAt);
    ScanWindow w;
    w.xResolution = get16(d, 2);
    w.yResolution = get16(d, 4);
    // The width at offset 14 is taken in 1200ths and scaled to the x resolution, in 64 bits so the
    // product cannot overflow: 10200 at 300 dpi gives 2550 pixels. A zero resolution gives 0.
    w.pixelsPerLine =
        w.xResolution ? static_cast<std::uint32_t>(std::uint64_t{get32(d, 14)} * w.xResolution / 1200) : 0;
    // 24-bit values: the high byte comes from byte 59 (bytes per line) and byte 60 (lines), the
    // low 16 bits from offsets 45 and 47.
    w.bytesPerLine = get16(d, 45) | (std::uint32_t{d[59]} << 16);
    w.lines = get16(d, 47) | (std::uint32_t{d[60]} << 16);
    // Codes 0 and 1 map to line art, 2 to gray and 5 to colour; any other code makes the whole
    // list rejected.
    switch (d[25]) {
        case 0:
        case 1:
            w.kind = ImageKind::LineArt;
            break;
        case 2:
            w.kind = ImageKind::Gray;
            break;
        case 5:
            w.kind = ImageKind::Colour;
            break;
        default:
            return std::nullopt;
    }
    // Bit 4 selects both sides and overrides bit 3 (back only); with neither bit set, the front is
    // scanned.
    w.sides = (d[57] & 0x10) ? Sides::Both : (d[57] & 0x08) ? Sides::Back : Sides::Front;
    w.feeder = (d[42] & 0x80) != 0;
    w.jpeg = d[32] != 0;
    w.subsampling = d[33];
    return w;
}

}  // namespace sim
