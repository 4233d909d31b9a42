/*
 * Translates the vendor's inquiry reply, whose strings and lists are found through offsets, into
 * the fixed RudizorInq record. The same file turns that record's 16-bit fields between device and
 * host order and renders it as a labelled dump. Reply wraps the received bytes in a zero-padded
 * copy so fixed reads of missing bytes give 0, while offsets found inside the reply are checked
 * against the asked and received lengths. InquiryFromVendorReply reads big-endian values and
 * remaps capability bits into the record's ability bytes, storing values directly, so its record
 * is in host order. InquiryDumpText walks a table of offsets and widths over the raw record bytes.
 */
#include "lld/protocol/rudizor_inq.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>
#include "lld/protocol/byte_order.h"
#include "platform/base/format.h"

using rudizor::getBE16;

namespace {

// The reply's fields, read from a zeroed copy that covers every fixed offset.
class Reply {
  public:
    // Bytes past what arrived are zero, so fixed reads of a short reply give 0 instead of leftover
    // data.
    Reply(std::span<const BYTE> received, std::size_t lengthByte)
        : m_bytes(std::max(received.size(), kInquiryReplyMinBuffer), 0),
          m_received(received.size()),
          m_lengthByte(lengthByte) {
        std::copy(received.begin(), received.end(), m_bytes.begin());
    }
    BYTE B(std::size_t n) const { return m_bytes[n]; }
    // High byte first: 0x04, 0xB0 at n gives 1200.
    WORD W(std::size_t n) const { return getBE16(m_bytes, n); }
    bool bit(std::size_t n, int b) const { return (m_bytes[n] >> b) & 1; }
    // Bits are numbered across the big-endian word, so bit 8 is bit 0 of byte n.
    bool wbit(std::size_t n, int b) const { return (W(n) >> b) & 1; }

    // An offset inside the reply that was asked for and inside what arrived.
    bool usableOffset(std::size_t offset) const {
        // An offset of 0 counts as absent.
        return offset != 0 && offset < m_lengthByte && offset < m_received;
    }
    // Up to `max` bytes from `offset`, never past the received bytes.
    void copy(std::size_t offset, std::size_t count, void* to) const {
        if (offset >= m_received) return;
        // Copies the smaller of count and what remains received: offset 40, count 16 and 50 bytes
        // received copies 10. The zero padding is never copied.
        std::memcpy(to, m_bytes.data() + offset, std::min(count, m_received - offset));
    }
    // One of the strings: from the offset in bytes `at`, up to the total length in bytes 3-4.
    void copyString(std::size_t at, std::size_t max, char* to) const {
        const std::size_t offset = W(at);
        if (!usableOffset(offset)) return;
        // A total below the offset falls back to max, still bounded by the received bytes;
        // otherwise the string ends at the total, so offset 60, total 70 and max 16 copy 10.
        const std::size_t total = W(3);
        copy(offset, total < offset ? max : std::min(max, total - offset), to);
    }
    // The list and count offsets are checked against the asked length only: the buffer covers them.
    bool inAskedReply(std::size_t offset) const { return offset != 0 && offset < m_lengthByte; }

  private:
    std::vector<BYTE> m_bytes;
    std::size_t m_received;
    std::size_t m_lengthByte;
};

// bitIf(true, 4) gives 0x10, and a false condition gives 0.
BYTE bitIf(bool condition, int bit) {
    return condition ? static_cast<BYTE>(1u << bit) : 0;
}

// The mean of three reply bytes is 128 or less.
bool darkMean(const Reply& r, std::size_t first) {
    // The sum is compared with 384: 100, 150 and 120 (370) is dark, while 200, 100 and 100 (400)
    // is not.
    return unsigned{r.B(first)} + r.B(first + 1) + r.B(first + 2) <= 3 * 128;
}

}  // namespace

RudizorInq InquiryFromVendorReply(std::span<const BYTE> received, std::size_t lengthByte) {
    const Reply r(received, lengthByte);
    RudizorInq q{};
    // Each field is read where the vendor layout puts it, not at its record offset; the qualifier,
    // for instance, comes from reply byte 5.
    q.ProductQualifier = r.B(5);
    // Bytes 8, 10 and 12 hold big-endian offsets to the three strings; a string whose offset is
    // unusable stays zero.
    r.copyString(8, sizeof q.VendorIdent, q.VendorIdent);
    r.copyString(10, sizeof q.ProductIdent, q.ProductIdent);
    r.copyString(12, sizeof q.ProductReversion, q.ProductReversion);
    q.ADFMaxLength = r.W(28);
    q.ADFMaxWidth = r.W(25);
    q.ADFHardMaxLength = r.W(49);
    // The hard maximum length comes as a separate high byte at 48 followed by the word at 49.
    q.ADFHardMaxLengthHighByte = r.B(48);
    q.FlatbedMaxWidth = r.W(19);
    q.FlatbedMaxLength = r.W(22);
    q.TransparencyMaxWidth = r.W(31);
    q.TransparencyMaxLength = r.W(34);
    const WORD w54 = r.W(54);
    const WORD w56 = r.W(56);
    // Low byte of word 54 plus bit 1 of word 56: 0x0105 and 0x0002 give 5 + 2 = 7.
    q.ScannerType = static_cast<BYTE>((w54 % 256) + (w56 & 2));
    // Divided by 100 into a byte: 1200 gives 12.
    q.OpticalResolution = static_cast<BYTE>(r.W(58) / 100);
    q.OpticalResEx = static_cast<BYTE>(r.W(58) / 100);
    // Word 60 is used when any of the low six bits of word 54 is set, otherwise word 62; the four
    // Max*Res fields take the value undivided.
    const WORD maxRes = (w54 & 0x3F) != 0 ? r.W(60) : r.W(62);
    q.MaximumResolution = static_cast<BYTE>(maxRes / 100);
    q.MaxGrayXRes = q.MaxGrayYRes = q.MaxColorXRes = q.MaxColorYRes = maxRes;
    // The list at the offset in word 66 starts with its count, and the copy is clipped to
    // HalftoneIndex, so 12 listed entries with a 10-byte index copy 10.
    if (const WORD list = r.W(66); r.inAskedReply(list)) {
        q.HalftoneNum = r.B(list);
        r.copy(list + 1, std::min<std::size_t>(q.HalftoneNum, sizeof q.HalftoneIndex), q.HalftoneIndex);
    }
    // Only the count byte of the error diffusion list is used.
    if (const WORD count = r.W(68); r.inAskedReply(count)) q.ErrorDiffusionNum = r.B(count);
    q.ColorPixelBound = r.B(72);
    q.GrayPixelBound = r.B(71);
    q.Gray4bitsPixelBound = r.B(74);
    q.LineartPixelBound = r.B(70);
    q.HalftonePixelBound = r.B(73);
    q.ErrorDiffusionPixelBound = r.B(75);
    q.ButtonNumber = r.B(76);
    // The words are taken out of order: 82, 86, 80, 84.
    q.ExtValues[0] = r.W(82);
    q.ExtValues[1] = r.W(86);
    q.ExtValues[2] = r.W(80);
    q.ExtValues[3] = r.W(84);
    q.YCbCrCapability = r.B(93);
    // Copies as much of the reply from byte 98 onward as arrived.
    r.copy(98, sizeof q.ExtBytes160, q.ExtBytes160);
    q.ExtCaps2[1] = static_cast<BYTE>(bitIf(darkMean(r, 103), 0) | bitIf(darkMean(r, 109), 4));  // byte 154

    // Bits are ORed into the zero-initialised record, so each target bit is set only by its
    // source; the bitIf(true, ...) terms set fixed capability bits whatever the reply says.
    q.ExtendedAbility |= bitIf(r.bit(88, 7), 6) | bitIf(r.bit(88, 6), 4);
    q.AbilityEx1 |=
        bitIf(r.bit(88, 5), 7) | bitIf(r.bit(88, 4), 2) | bitIf(r.bit(88, 3), 1) | bitIf(r.bit(88, 2), 0);
    q.AbilityEx2 |= bitIf(r.bit(88, 1), 5) | bitIf(r.bit(88, 0), 0) | bitIf(true, 2);
    q.AbilityEx3 |= bitIf(r.bit(89, 7), 1) | bitIf(true, 4);
    q.AbilityEx4 |= bitIf(r.bit(89, 5), 0);
    q.AbilityEx5 |=
        bitIf(r.wbit(56, 6), 5) | bitIf(r.wbit(56, 7) && r.wbit(56, 8), 3) | bitIf(r.bit(91, 0), 2);
    q.AbilityEx6 |= bitIf(true, 1) | bitIf(true, 2) | bitIf(r.wbit(56, 8), 0);
    // Bit 7 is set by either word 56 bit 9 or byte 90 bit 5.
    q.AbilityEx7 |= bitIf(r.wbit(56, 9) || r.bit(90, 5), 7) | bitIf(r.bit(91, 1), 4) | bitIf(r.bit(89, 0), 0);
    q.AbilityEx8 |= bitIf(r.bit(90, 0) || r.bit(90, 1), 7) | bitIf(r.bit(92, 1), 5) | bitIf(r.bit(90, 3), 0);
    BYTE* const ext1 = q.ExtCaps1;  // bytes 146-150
    // Indices are written as record byte minus the array's base: 148 - 146 is ExtCaps1[2].
    ext1[148 - 146] |= bitIf(r.wbit(56, 7), 7);
    ext1[149 - 146] |= bitIf(r.bit(89, 6), 0) | bitIf(r.bit(89, 6), 2);
    BYTE* const ext2 = q.ExtCaps2;  // bytes 153-159
    // These two bits are set when their reply bits are clear, the reverse of the others.
    ext2[155 - 153] |= bitIf(!r.wbit(56, 5), 0) | bitIf(!r.wbit(56, 4), 1);
    ext2[156 - 153] |= bitIf(r.bit(90, 5), 5) | bitIf(r.bit(90, 6), 6);
    ext2[157 - 153] |= bitIf(r.bit(90, 2), 5) | bitIf(r.bit(90, 4), 3) | bitIf(r.bit(91, 2), 0);
    ext2[158 - 153] |= bitIf(r.bit(91, 4), 7) | bitIf(r.wbit(56, 11) || r.bit(92, 6), 2) |
                       bitIf(r.wbit(56, 10) || r.bit(92, 7), 1);
    ext2[159 - 153] |= bitIf(r.bit(96, 4), 4);
    // Byte 96 bit 4 sets both ExtCaps2[6] bit 4 above and ExtCaps3 bit 0 here.
    q.ExtCaps3 |= bitIf(r.bit(96, 4), 0) | bitIf(r.bit(96, 0), 1);
    return q;
}

// A swap is its own inverse, so one call serves both directions. The offsets are the record's WORD
// fields: 40 to 48 are the resolutions and driver size, 75 to 89 the shading target, dimensions
// and optical resolution, 131 the hard length, and the rest lie past 133.
void ConvertInquiryByteOrder(RudizorInq& record) {
    static constexpr std::size_t kWords[] = {40, 42, 44,  46,  48,  75,  77,  79,  81,  83, 85,
                                             87, 89, 131, 134, 136, 138, 140, 142, 144, 151};
    const auto bytes = rudizor::recordBytes(record);
    for (std::size_t at : kWords)
        rudizor::flip(bytes, at, 2);
}

std::u16string InquiryDumpText(const RudizorInq& q) {
    // Field labels in record order with their widths; a width of 0 marks a string field.
    struct Field {
        const char16_t* label;
        std::size_t offset, width, count;
    };
    // Entries must cover the record in order with no gaps: each spans width times count bytes, or
    // count characters for a string, so HalftoneIndex runs 65 to 74 and MaxShadingTarget starts at
    // 75.
    static constexpr Field kFields[] = {
        {u"ProductQualifier", 0, 1, 1},
        {u"RMB_DType", 1, 1, 1},
        {u"IVersion", 2, 1, 1},
        {u"AENC", 3, 1, 1},
        {u"AdditionalLength", 4, 1, 1},
        {u"SIDReserved", 5, 1, 2},
        {u"Addr", 7, 1, 1},
        {u"VendorIdent", 8, 0, 8},
        {u"ProductIdent", 16, 0, 16},
        {u"ProductReversion", 32, 0, 4},
        {u"Ability", 36, 1, 1},
        {u"OpticalResolution", 37, 1, 1},
        {u"MaximumResolution", 38, 1, 1},
        {u"ExtendedAbility", 39, 1, 1},
        {u"MaxGrayXRes", 40, 2, 1},
        {u"MaxGrayYRes", 42, 2, 1},
        {u"MaxColorXRes", 44, 2, 1},
        {u"MaxColorYRes", 46, 2, 1},
        {u"MaxSizeReadByDriver", 48, 2, 1},
        {u"AbilityEx1", 50, 1, 1},
        {u"AbilityEx2", 51, 1, 1},
        {u"AbilityEx3", 52, 1, 1},
        {u"LineDif", 53, 1, 1},
        {u"ColorPixelBound", 54, 1, 1},
        {u"GrayPixelBound", 55, 1, 1},
        {u"Gray4bitsPixelBound", 56, 1, 1},
        {u"LineartPixelBound", 57, 1, 1},
        {u"HalftonePixelBound", 58, 1, 1},
        {u"ErrorDiffusionPixelBound", 59, 1, 1},
        {u"ChannelsPerPixel", 60, 1, 1},
        {u"BitsPerChannel", 61, 1, 1},
        {u"ScannerType", 62, 1, 1},
        {u"HalftoneNum", 63, 1, 1},
        {u"ErrorDiffusionNum", 64, 1, 1},
        {u"HalftoneIndex", 65, 1, 10},
        {u"MaxShadingTarget", 75, 2, 1},
        {u"TransparencyMaxWidth", 77, 2, 1},
        {u"TransparencyMaxLength", 79, 2, 1},
        {u"FlatbedMaxWidth", 81, 2, 1},
        {u"FlatbedMaxLength", 83, 2, 1},
        {u"ADFMaxWidth", 85, 2, 1},
        {u"ADFMaxLength", 87, 2, 1},
        {u"OpticalResEx", 89, 2, 1},
        {u"ASICShadingTableType", 91, 1, 1},
        {u"ButtonNumber", 92, 1, 1},
        {u"AbilityEx4", 93, 1, 1},
        {u"AbilityEx5", 94, 1, 1},
        {u"AbilityEx6", 95, 1, 1},
        {u"ByModelFields", 96, 1, 32},
        {u"AbilityEx7", 128, 1, 1},
        {u"YCbCrCapability", 129, 1, 1},
        {u"ADFHardMaxLengthHighByte", 130, 1, 1},
        {u"ADFHardMaxLength", 131, 2, 1},
        // Everything after ADFHardMaxLength carries one label, byte by byte.
        {u"AbilityEx8", 133, 1, sizeof(RudizorInq) - 133},
    };
    const auto bytes = rudizor::recordBytes(q);
    std::u16string text = u"\n";
    for (const Field& f : kFields) {
        if (f.width == 0) {
            const char* chars = reinterpret_cast<const char*>(bytes.data() + f.offset);
            // A string stops at its first zero or after count bytes, so an unterminated 8-byte
            // vendor field prints all eight.
            text += plat::FormatW(u"%s: %S\n", f.label, rudizor::fixedText(chars, f.count));
            continue;
        }
        for (std::size_t i = 0; i < f.count; ++i) {
            const std::size_t at = f.offset + i * f.width;
            if (f.width == 2) {
                // memcpy reads the packed, possibly unaligned word in host order, so the record
                // must already be converted for the value to be right.
                WORD value;
                std::memcpy(&value, bytes.data() + at, 2);
                text += plat::FormatW(u"%s: 0x%04X\n", f.label, value);
            } else {
                // A byte field with a count above 1 repeats its label once per byte, giving ten
                // HalftoneIndex lines.
                text += plat::FormatW(u"%s: 0x%02X\n", f.label, bytes[at]);
            }
        }
    }
    return text;
}
