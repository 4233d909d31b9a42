/*
 * Checks the pure sense-data helpers: how a sense key with an ASC/ASCQ pair maps to an error code,
 * which text each error code yields, and how the two wire forms of a sense reply are unpacked into
 * RudizorSenseData. Each test is table-driven and runs every row through the function under test,
 * with a trace or message so a failing row names its inputs. The wire tests fill buffers with
 * ascending byte values, so each expected field shows which wire offsets landed in it and in what
 * byte order.
 */
#include "lld/protocol/rudizor_sense_data.h"

#include <gtest/gtest.h>
#include <array>
#include "lld/protocol/rudizor_error_text.h"

namespace {

// Value-initialised, so every other field is zero and the cases differ only in key, ASC and ASCQ.
RudizorSenseData senseWith(BYTE key, BYTE asc, BYTE ascq) {
    RudizorSenseData s{};
    s.SenseKey = key;
    s.ASC = asc;
    s.ASCQ = ascq;
    return s;
}

// Two groups of rows. Unlisted pairs yield the key's default, and listed pairs override it. For
// example, key 4 alone gives 19, key 4 with 0x44/0x01 gives 59, and 0xA0/0x01 gives 46 while
// 0xA0/0x00 falls back to the key's 19.
TEST(SenseToErrorCode, KeyDefaultsAndListedPairs) {
    struct Case {
        BYTE key, asc, ascq;
        int code;
    };
    const Case cases[] = {
        // The sense key's default when the pair is not listed.
        {0, 0, 0, 29},
        {2, 0, 0, 3},
        {3, 0x80, 0x22, 2},
        {4, 0, 0, 19},
        {5, 0, 0, 21},
        {6, 0x12, 0x34, 0},
        {9, 0, 0, 55},
        {11, 0, 0, 31},
        {1, 0, 0, 1},
        {7, 0, 0, 1},
        {12, 0, 0, 1},
        {15, 0, 0, 1},
        {0x20 | 3, 0, 0, 2},  // the length indicator is not part of the key
        // Listed pairs win over the key.
        {0, 0x00, 0x06, 30},
        {2, 0x15, 0x01, 47},
        {2, 0x15, 0x04, 50},
        {5, 0x1A, 0x00, 13},
        {5, 0x20, 0x00, 56},
        {5, 0x24, 0x00, 57},
        {5, 0x25, 0x00, 58},
        {5, 0x26, 0x00, 12},
        {5, 0x26, 0x01, 14},
        {5, 0x26, 0x02, 15},
        {6, 0x29, 0x00, 32},
        {5, 0x2C, 0x00, 14},
        {5, 0x2C, 0x02, 33},
        {6, 0x2F, 0x00, 34},
        {5, 0x3D, 0x00, 51},
        {5, 0x43, 0x00, 52},
        {4, 0x44, 0x00, 37},
        {4, 0x44, 0x01, 59},
        {4, 0x44, 0x02, 60},
        {4, 0x44, 0x03, 35},
        {11, 0x47, 0x00, 38},
        {11, 0x49, 0x00, 39},
        {4, 0x60, 0x00, 40},
        {4, 0x60, 0x02, 42},
        {4, 0x62, 0x00, 43},
        {2, 0x80, 0x00, 54},
        {2, 0x90, 0x00, 54},
        {3, 0x80, 0x01, 8},
        {2, 0x80, 0x02, 4},
        {2, 0x80, 0x03, 7},
        {3, 0x80, 0x04, 61},
        {3, 0x80, 0x05, 10},
        {2, 0x80, 0x06, 62},
        {2, 0x80, 0x07, 63},
        {4, 0x80, 0x08, 44},
        {3, 0x80, 0x09, 45},
        {2, 0x80, 0x0A, 64},
        {2, 0x80, 0x0B, 65},
        {2, 0x80, 0x0C, 66},
        {3, 0x80, 0x1D, 78},
        {0, 0x80, 0x21, 68},
        {4, 0xA0, 0x01, 46},
        {4, 0xA0, 0x00, 19},
    };
    for (const Case& c : cases) {
        // The bytes are widened to int, because a BYTE would stream as a character.
        SCOPED_TRACE(testing::Message()
                     << "key=" << int(c.key) << " asc=" << int(c.asc) << " ascq=" << int(c.ascq));
        EXPECT_EQ(SenseToErrorCode(senseWith(c.key, c.asc, c.ascq)), c.code);
    }
}

// Texts are compared exactly, misspellings included. Codes with no entry all give "Unknown Error
// Code", including gaps inside the range (5, 36, 67, 77), values past 0x8002, and negatives.
TEST(RudizorErrorText, KeepsTheSystemsTextsAndTypos) {
    struct Case {
        int code;
        const char16_t* text;
    };
    const Case cases[] = {
        {0, u"OK"},
        {2, u"Paper Jam"},
        {7,
         u"No documents are loaded in the scanner. Place a document in the scanner. Click on Retry to "
         u"continue scanning."},
        {39, u"SCSI Messge Error"},
        {40, u"The scanner lamp cannot be turned on."},
        {42, u"The scanner lamp cannot be turned on."},
        {59, u"A Read/Write operation to DRAM failed."},
        {61, u"An error occured while scanning a long document."},
        {65, u"Mutli ADF Paper End Start"},
        {66, u"Mutli ADF Paper End"},
        {75, u"The ADF cable is not securely plugged into the base of the scanner."},
        {78, u"A miss-feed has occurred. Please replace the page and try your scan again."},
        {0x8000, u"Cannot connect to the scanner."},
        {0x8001, u"Timeout Expired"},
        {0x8002, u"Driver Crashed"},
        {5, u"Unknown Error Code"},
        {36, u"Unknown Error Code"},
        {67, u"Unknown Error Code"},
        {77, u"Unknown Error Code"},
        {0x8003, u"Unknown Error Code"},
        {-1, u"Unknown Error Code"},
    };
    // Streaming the code names the failing row.
    for (const Case& c : cases)
        EXPECT_EQ(RudizorErrorText(c.code), c.text) << c.code;
}

// Byte i holds 0xA0+i, so each expected value spells out its source offsets. InfoBytes 0xA3A4A5A6
// takes bytes 3 to 6 with byte 3 most significant. CommandInfo 0xABAAA9A8 is bytes 8 to 11 in wire
// order, read as a little-endian word.
TEST(SenseWireForms, ClassicRecordIsConvertedInPlaceOrder) {
    std::array<BYTE, kClassicAltSenseLength> wire{};
    for (std::size_t i = 0; i < wire.size(); ++i)
        wire[i] = static_cast<BYTE>(0xA0 + i);
    const RudizorSenseData s = SenseFromClassicWire(wire);
    EXPECT_EQ(s.ErrorCode, 0xA0);
    EXPECT_EQ(s.SegNum, 0xA1);
    EXPECT_EQ(s.SenseKey, 0xA2);
    EXPECT_EQ(s.InfoBytes, 0xA3A4A5A6u);  // bytes 3-6 reversed into host order
    EXPECT_EQ(s.AddLength, 0xA7);
    EXPECT_EQ(s.CommandInfo, 0xABAAA9A8u);  // kept as received
    EXPECT_EQ(s.ASC, 0xAC);
    EXPECT_EQ(s.ASCQ, 0xAD);
    EXPECT_EQ(s.ASByte, 0xB5B4B3B2u);        // kept as received
    EXPECT_EQ(s.vendorValue1(), 0xB6B7B8u);  // 22, then 23-24 swapped
    // Same three-byte layout as vendorValue1, taken from bytes 25 to 27.
    EXPECT_EQ(s.vendorValue2(), 0xB9BABBu);
    EXPECT_EQ(s.Vendor3, 0xBCBDBEBFu);  // 28-31 reversed

    // The short form ends at kClassicSenseLength. The converter accepts the shorter span and
    // leaves the fields beyond it zero.
    const RudizorSenseData shortForm = SenseFromClassicWire(std::span(wire).first(kClassicSenseLength));
    EXPECT_EQ(shortForm.InfoBytes, 0xA3A4A5A6u);
    EXPECT_EQ(shortForm.vendorValue1(), 0u);  // nothing arrived past byte 21
    EXPECT_EQ(shortForm.Vendor3, 0u);
}

// The vendor layout is not the classic one. With bytes 0x10+i, ErrorCode comes from byte 4,
// SenseKey from 5, ASC from 7, ASCQ from 8, InfoBytes from 9-12 big-endian, Vendor3 from 27-30 and
// ASByte from 33-36. SegNum, AddLength, CommandInfo and FRUCode have no source here and stay zero.
TEST(SenseWireForms, VendorReplyFillsOnlyItsFields) {
    std::array<BYTE, kVendorSenseLength> reply{};
    for (std::size_t i = 0; i < reply.size(); ++i)
        reply[i] = static_cast<BYTE>(0x10 + i);
    const RudizorSenseData s = SenseFromVendorReply(reply);
    EXPECT_EQ(s.ErrorCode, 0x14);
    EXPECT_EQ(s.SegNum, 0);
    EXPECT_EQ(s.SenseKey, 0x15);
    EXPECT_EQ(s.AddLength, 0);
    EXPECT_EQ(s.ASC, 0x17);
    EXPECT_EQ(s.ASCQ, 0x18);
    EXPECT_EQ(s.InfoBytes, 0x191A1B1Cu);
    EXPECT_EQ(s.CommandInfo, 0u);
    EXPECT_EQ(s.FRUCode, 0);
    EXPECT_EQ(s.vendorValue1(), 0x242526u);  // low 24 bits of 19-22
    EXPECT_EQ(s.vendorValue2(), 0x28292Au);  // low 24 bits of 23-26
    EXPECT_EQ(s.Vendor3, 0x2B2C2D2Eu);
    EXPECT_EQ(s.ASByte, 0x31323334u);
    // Five bytes hold offsets 0 to 4 only, so ErrorCode from byte 4 is filled while SenseKey from
    // byte 5 stays zero.
    EXPECT_EQ(SenseFromVendorReply(std::span(reply).first(5)).ErrorCode, 0x14);  // short reply: no overread
    EXPECT_EQ(SenseFromVendorReply(std::span(reply).first(5)).SenseKey, 0);
}

}  // namespace
