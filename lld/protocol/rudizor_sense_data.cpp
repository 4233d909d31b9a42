/*
 * Turns the two command families' sense replies into the 32-byte host record and maps that record
 * to a driver error code. The classic form is copied and then has its big-endian fields reversed
 * in place. The vendor form is read field by field from fixed offsets of a zero-padded 44-byte
 * buffer.
 */
#include "lld/protocol/rudizor_sense_data.h"

#include <algorithm>
#include <cstring>
#include "lld/protocol/byte_order.h"

using rudizor::getBE32;

RudizorSenseData SenseFromClassicWire(std::span<const BYTE> wire) {
    BYTE raw[sizeof(RudizorSenseData)] = {};
    // At most 32 bytes are copied, so a 22-byte classic reply leaves bytes 22 to 31 zero.
    std::memcpy(raw, wire.data(), std::min(wire.size(), sizeof raw));
    // The multi-byte fields arrive big-endian; bytes 8-11 and 18-21 are kept as received.
    std::reverse(raw + 3, raw + 7);
    std::swap(raw[23], raw[24]);
    std::swap(raw[26], raw[27]);
    // The swaps before this line turn Vendor1Low (23-24) and Vendor2Low (26-27); this one turns
    // Vendor3 (28-31).
    std::reverse(raw + 28, raw + 32);
    RudizorSenseData sense;
    std::memcpy(&sense, raw, sizeof sense);
    return sense;
}

RudizorSenseData SenseFromVendorReply(std::span<const BYTE> reply) {
    // Zero-padding to 44 bytes keeps every read in bounds for a short reply; the last read,
    // getBE32 at 33, covers bytes 33 to 36.
    BYTE full[kVendorSenseLength] = {};
    std::memcpy(full, reply.data(), std::min(reply.size(), sizeof full));
    const std::span<const BYTE> b(full);
    RudizorSenseData sense{};
    sense.ErrorCode = b[4];
    sense.SenseKey = b[5];
    sense.ASC = b[7];
    sense.ASCQ = b[8];
    sense.InfoBytes = getBE32(b, 9);
    const DWORD value1 = getBE32(b, 19);
    // A 32-bit value is split into the record's 24-bit pair, dropping the top byte: 0x00012345
    // gives High 0x01 and Low 0x2345.
    sense.Vendor1High = static_cast<BYTE>(value1 >> 16);
    sense.Vendor1Low = static_cast<WORD>(value1);
    const DWORD value2 = getBE32(b, 23);
    sense.Vendor2High = static_cast<BYTE>(value2 >> 16);
    sense.Vendor2Low = static_cast<WORD>(value2);
    sense.Vendor3 = getBE32(b, 27);
    sense.ASByte = getBE32(b, 33);
    return sense;
}

int SenseToErrorCode(const RudizorSenseData& sense) {
    int code;
    // The sense key picks a fallback code; sense key 6 with no listed pair yields 0.
    switch (sense.senseKey()) {
        case 0:
            code = 29;
            break;
        case 2:
            code = 3;
            break;
        case 3:
            code = 2;
            break;
        case 4:
            code = 19;
            break;
        case 5:
            code = 21;
            break;
        case 6:
            code = 0;
            break;
        case 9:
            code = 55;
            break;
        case 11:
            code = 31;
            break;
        default:
            code = 1;
            break;
    }
    struct Pair {
        BYTE asc, ascq;
        int code;
    };
    static constexpr Pair kPairs[] = {
        {0x00, 0x06, 30}, {0x15, 0x01, 47}, {0x15, 0x02, 48}, {0x15, 0x03, 49}, {0x15, 0x04, 50},
        {0x1A, 0x00, 13}, {0x20, 0x00, 56}, {0x24, 0x00, 57}, {0x25, 0x00, 58}, {0x26, 0x00, 12},
        {0x26, 0x01, 14}, {0x26, 0x02, 15}, {0x29, 0x00, 32}, {0x2C, 0x00, 14}, {0x2C, 0x02, 33},
        {0x2F, 0x00, 34}, {0x3D, 0x00, 51}, {0x43, 0x00, 52}, {0x44, 0x00, 37}, {0x44, 0x01, 59},
        {0x44, 0x02, 60}, {0x44, 0x03, 35}, {0x47, 0x00, 38}, {0x49, 0x00, 39}, {0x60, 0x00, 40},
        {0x60, 0x01, 41}, {0x60, 0x02, 42}, {0x62, 0x00, 43}, {0x80, 0x00, 54}, {0x80, 0x01, 8},
        {0x80, 0x02, 4},  {0x80, 0x03, 7},  {0x80, 0x04, 61}, {0x80, 0x05, 10}, {0x80, 0x06, 62},
        {0x80, 0x07, 63}, {0x80, 0x08, 44}, {0x80, 0x09, 45}, {0x80, 0x0A, 64}, {0x80, 0x0B, 65},
        {0x80, 0x0C, 66}, {0x80, 0x1D, 78}, {0x80, 0x21, 68}, {0x90, 0x00, 54}, {0xA0, 0x01, 46},
    };
    // A matching ASC/ASCQ pair overrides the sense key's code, and the first match wins. For
    // example, key 3 with ASC 0x80 and ASCQ 0x02 gives 4, not 2.
    for (const Pair& p : kPairs)
        if (p.asc == sense.ASC && p.ascq == sense.ASCQ) return p.code;
    return code;
}
