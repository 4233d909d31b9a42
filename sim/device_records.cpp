/*
 * Serializes the simulated scanner's records into the big-endian byte layouts the device sends,
 * and reads an NVRAM image back into an Nvram. Each builder zeroes a buffer, writes its fields at
 * fixed offsets through put16, put32 and putText, and returns it. Bytes no field writes stay zero.
 * nvramImage and nvramFromImage use the same offsets, so a change to one must be mirrored in the
 * other or the round trip breaks.
 */
#include "sim/device_records.h"

#include <algorithm>
#include <string>

namespace sim {

// Keeps only the low 16 bits of value, high byte first. put32 writes two such halves, so
// 0x12345678 at offset 0 becomes 12 34 56 78. Nothing checks bounds: the buffer must hold at+1
// (at+3 for put32), and odd offsets are fine since writes are bytewise.
void put16(std::span<std::uint8_t> b, std::size_t at, std::uint32_t value) {
    b[at] = static_cast<std::uint8_t>(value >> 8);
    b[at + 1] = static_cast<std::uint8_t>(value);
}
void put32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t value) {
    put16(b, at, value >> 16);
    put16(b, at + 2, value);
}
std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{get16(b, at)} << 16) | get16(b, at + 2);
}

namespace {

// Copies at most size bytes and writes no terminator. A text of exactly size bytes fills the field
// with no NUL, and a longer one is cut. The rest of the field keeps the zeros the builders start
// with.
void putText(std::span<std::uint8_t> b, std::size_t at, const std::string& text, std::size_t size) {
    std::copy_n(text.begin(), std::min(text.size(), size), b.begin() + static_cast<std::ptrdiff_t>(at));
}
// Reads the whole field and cuts at the first NUL; a field with no NUL yields all size bytes.
std::string getText(std::span<const std::uint8_t> b, std::size_t at, std::size_t size) {
    std::string text(b.begin() + static_cast<std::ptrdiff_t>(at),
                     b.begin() + static_cast<std::ptrdiff_t>(at + size));
    return text.substr(0, text.find('\0'));
}

// The inquiry reply's strings start right after these fixed bytes.
constexpr std::size_t kFixedPart = 112;

}  // namespace

// The reply's length depends on the halftone count. Vendor sits at 112 (8 bytes), product at 120
// (16), revision at 136 (4), then the halftone count byte and list, then one error-diffusion byte.
// With 3 halftones, halftoneAt is 140, diffusionAt is 144 and the reply is 145 bytes.
std::vector<std::uint8_t> inquiryReply(const Inquiry& q) {
    const std::size_t vendorAt = kFixedPart, productAt = vendorAt + 8, revisionAt = productAt + 16;
    const std::size_t halftoneAt = revisionAt + 4;
    const std::size_t diffusionAt = halftoneAt + 1 + q.halftones.size();
    std::vector<std::uint8_t> r(diffusionAt + 1, 0);
    // Bytes 3-4 carry the total length (145 gives 00 91), and bytes 8-13 point at the strings, so
    // readers need not assume the 112-byte fixed part.
    put16(r, 3, static_cast<std::uint32_t>(r.size()));
    r[5] = q.qualifier;
    put16(r, 8, vendorAt);
    put16(r, 10, productAt);
    put16(r, 12, revisionAt);
    put16(r, 19, q.flatbedMaxWidth);
    put16(r, 22, q.flatbedMaxLength);
    put16(r, 25, q.adfMaxWidth);
    put16(r, 28, q.adfMaxLength);
    put16(r, 31, q.transparencyMaxWidth);
    put16(r, 34, q.transparencyMaxLength);
    r[48] = q.adfHardMaxLengthHigh;
    put16(r, 49, q.adfHardMaxLength);
    put16(r, 54, q.scannerKind);
    put16(r, 56, q.features);
    put16(r, 58, q.opticalResolution);
    put16(r, 60, q.maxResolution);
    put16(r, 62, q.maxResolutionAlt);
    put16(r, 66, halftoneAt);
    put16(r, 68, diffusionAt);
    r[70] = q.lineartBound;
    r[71] = q.grayBound;
    r[72] = q.colorBound;
    r[73] = q.halftoneBound;
    r[74] = q.gray4Bound;
    r[75] = q.errorDiffusionBound;
    r[76] = q.buttons;
    // These arrays are copied whole, so their lengths decide how many bytes from each fixed offset
    // are overwritten.
    for (std::size_t i = 0; i < q.words80.size(); ++i)
        put16(r, 80 + 2 * i, q.words80[i]);
    std::copy(q.abilities.begin(), q.abilities.end(), r.begin() + 88);
    r[93] = q.yCbCr;
    r[96] = q.extraAbilities;
    std::copy(q.bytes98.begin(), q.bytes98.end(), r.begin() + 98);
    std::copy(q.frontLevels.begin(), q.frontLevels.end(), r.begin() + 103);
    std::copy(q.rearLevels.begin(), q.rearLevels.end(), r.begin() + 109);
    putText(r, vendorAt, q.vendor, 8);
    putText(r, productAt, q.product, 16);
    putText(r, revisionAt, q.revision, 4);
    r[halftoneAt] = static_cast<std::uint8_t>(q.halftones.size());
    std::copy(q.halftones.begin(), q.halftones.end(),
              r.begin() + static_cast<std::ptrdiff_t>(halftoneAt + 1));
    r[diffusionAt] = q.errorDiffusionCount;
    return r;
}

// Lays out the 128-byte image: four 32-bit counters at 0-15, edges as 16-bit two's complement from
// 16, and eight words at 28-43. The counters at 73, 77 and 81 are unaligned. Bytes 85, 118-121 and
// 124-127 stay zero.
std::array<std::uint8_t, kNvramImageLength> nvramImage(const Nvram& n) {
    std::array<std::uint8_t, kNvramImageLength> b{};
    put32(b, 0, n.padScans);
    put32(b, 4, n.adfSimplexScans);
    put32(b, 8, n.adfDuplexScans);
    put32(b, 12, n.flatbedScans);
    for (std::size_t i = 0; i < n.edges.size(); ++i)
        put16(b, 16 + 2 * i, static_cast<std::uint16_t>(n.edges[i]));
    // Kept in image order so one loop writes them. nvramFromImage points at the same members in
    // the same order.
    const std::uint16_t words[] = {n.bornMonth,
                                   n.bornDay,
                                   n.bornYear,
                                   n.firstScanMonth,
                                   n.firstScanDay,
                                   n.firstScanYear,
                                   n.verticalMagnification,
                                   n.horizontalMagnification};
    for (std::size_t i = 0; i < std::size(words); ++i)
        put16(b, 28 + 2 * i, words[i]);
    b[44] = n.ccdType;
    b[45] = n.scanSpeed;
    putText(b, 46, n.serialNumber, 24);
    put16(b, 70, n.powerSavingMinutes);
    b[72] = n.autoFeed;
    put32(b, 73, n.rollerCount);
    put32(b, 77, n.multifeedCount);
    put32(b, 81, n.jamCount);
    putText(b, 86, n.identifyInfo, 16);
    putText(b, 102, n.formalName, 16);
    put16(b, 122, n.powerOffMinutes);
    return b;
}

// Reads each field back from the offsets nvramImage uses. Edges are cast back to signed, so a
// stored 0xFFFE reads as -2.
Nvram nvramFromImage(std::span<const std::uint8_t, kNvramImageLength> b) {
    Nvram n;
    n.padScans = get32(b, 0);
    n.adfSimplexScans = get32(b, 4);
    n.adfDuplexScans = get32(b, 8);
    n.flatbedScans = get32(b, 12);
    for (std::size_t i = 0; i < n.edges.size(); ++i)
        n.edges[i] = static_cast<std::int16_t>(get16(b, 16 + 2 * i));
    std::uint16_t* const words[] = {&n.bornMonth,
                                    &n.bornDay,
                                    &n.bornYear,
                                    &n.firstScanMonth,
                                    &n.firstScanDay,
                                    &n.firstScanYear,
                                    &n.verticalMagnification,
                                    &n.horizontalMagnification};
    for (std::size_t i = 0; i < std::size(words); ++i)
        *words[i] = get16(b, 28 + 2 * i);
    n.ccdType = b[44];
    n.scanSpeed = b[45];
    n.serialNumber = getText(b, 46, 24);
    n.powerSavingMinutes = get16(b, 70);
    n.autoFeed = b[72];
    n.rollerCount = get32(b, 73);
    n.multifeedCount = get32(b, 77);
    n.jamCount = get32(b, 81);
    n.identifyInfo = getText(b, 86, 16);
    n.formalName = getText(b, 102, 16);
    n.powerOffMinutes = get16(b, 122);
    return n;
}

// The sense data starts at byte 4 with response code 0x70, key at 5, and ASC/ASCQ at 7-8. vendor1
// and vendor2 are masked to 24 bits but written as four bytes, so each begins with a zero byte.
std::array<std::uint8_t, kSenseReplyLength> senseReply(const Sense& s) {
    std::array<std::uint8_t, kSenseReplyLength> r{};
    r[4] = 0x70;  // current error
    r[5] = s.key;
    r[7] = s.asc;
    r[8] = s.ascq;
    put32(r, 9, s.information);
    put32(r, 19, s.vendor1 & 0xFFFFFF);
    put32(r, 23, s.vendor2 & 0xFFFFFF);
    put32(r, 27, s.vendor3);
    put32(r, 33, s.blockSize);
    return r;
}

// 20 bytes: the word 1 at 0, lcdStringValue at 4-7, the string count at 8-9, and zeros elsewhere.
std::vector<std::uint8_t> lcdStringInfo(const Model& m) {
    std::vector<std::uint8_t> b(20, 0);
    put16(b, 0, 1);
    put32(b, 4, m.lcdStringValue);
    put16(b, 8, static_cast<std::uint32_t>(m.lcdStrings.size()));
    return b;
}

// Byte 2 stays zero; bytes 3-6 hold the total length. Each 260-byte entry is a 16-bit value and up
// to 258 bytes of text. Two strings give 527 bytes, with entries at 7 and 267.
std::vector<std::uint8_t> lcdStringData(const Model& m) {
    std::vector<std::uint8_t> b(7 + kLcdStringEntryLength * m.lcdStrings.size(), 0);
    put16(b, 0, 1);
    put32(b, 3, static_cast<std::uint32_t>(b.size()));
    for (std::size_t i = 0; i < m.lcdStrings.size(); ++i) {
        const std::size_t at = 7 + kLcdStringEntryLength * i;
        put16(b, at, m.lcdStrings[i].value);
        putText(b, at + 2, m.lcdStrings[i].text, kLcdStringEntryLength - 2);
    }
    return b;
}

}  // namespace sim
