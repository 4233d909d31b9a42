/*
 * Pins down the exact blocks and data-out bytes each vendor command method of CRudizorInterface
 * sends in the 12-byte family. It then checks the methods whose outcome depends on the reply: the
 * gamma upload stopping at an error, LCD upload validation, the media check's follow-up, NVRAM
 * round trips, inquiry parsing of short or inconsistent replies, and how an image read interprets
 * check conditions. The golden table is the main reference: each row calls one method on a cleared
 * wire and compares the fixture's reconstructed command list in order. Small byte helpers keep the
 * rows readable.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <numeric>
#include "lld/protocol/vendor_command_blocks.h"
#include "sim/device_records.h"
#include "tests/lld/protocol/sim_scanner_fixture.h"

namespace {

using kdx::testing::WireCommand;
using Bytes = std::vector<BYTE>;

class VendorCommandsTest : public kdx::testing::SimScannerTest {
  protected:
    // Drops traffic from fixture setup.
    VendorCommandsTest() { clearWire(); }
};

// Pads a block head with zeros to 12 bytes, so cdb({0xFF}) is 0xFF followed by eleven zeros.
Bytes cdb(std::initializer_list<BYTE> head) {
    Bytes b(head);
    b.resize(12, 0);
    return b;
}
// Appends count copies of value.
Bytes withTail(Bytes head, std::size_t count, BYTE value) {
    head.insert(head.end(), count, value);
    return head;
}
// Counts up from first and wraps at 256, so sequence(300, 7) ends at 306 mod 256 = 0x32.
Bytes sequence(std::size_t count, BYTE first) {
    Bytes b(count);
    std::iota(b.begin(), b.end(), first);
    return b;
}
// Returns a followed by b.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One row per method: what it is called with, and the blocks and data it puts on the wire.
TEST_F(VendorCommandsTest, GoldenBlocksAndData) {
    // wLast 0x0400 goes out as 0x00, 0x04, which is its memory order on a little-endian host.
    RudizorColorMatrix matrix{};
    for (int i = 0; i < 16; ++i)
        matrix.abValues[i] = static_cast<BYTE>(0x40 + i);
    matrix.wLast = 0x0400;
    const Bytes quant = sequence(128, 1);
    Bytes ip = sequence(36, 0x80);
    const Bytes red = withTail({}, 256, 0x11), green = withTail({}, 256, 0x22),
                blue = withTail({}, 256, 0x33);
    const Bytes flash = sequence(300, 7);
    // The host-order record and the device image it must become. PadScanCount goes big-endian at
    // bytes 0-3, the serial at 46, and PowerOffMinutes big-endian at 122-123.
    RudizorNVMData nvm{};
    nvm.PadScanCount = 0x01020304;
    nvm.PowerOffMinutes = 0x0506;
    std::memcpy(nvm.SerialNumber, "SN42", 4);
    // Kept to prove afterwards that the conversion to device order did not touch nvm.
    const RudizorNVMData nvmBefore = nvm;
    Bytes nvmDevice(128, 0);
    nvmDevice[0] = 1, nvmDevice[1] = 2, nvmDevice[2] = 3, nvmDevice[3] = 4;
    std::memcpy(&nvmDevice[46], "SN42", 4);
    nvmDevice[122] = 5, nvmDevice[123] = 6;
    BYTE byte = 0;
    std::array<BYTE, 7> duplex{};
    std::array<BYTE, 20> lcdInfo{};
    std::vector<BYTE> lcdData(2000);
    std::vector<BYTE> raster(64);
    RudizorCalibrationFormat calibration{};
    RudizorButtonStatus buttons{};

    struct Row {
        const char* name;
        std::function<bool()> call;
        std::vector<WireCommand> wire;
    };
    // Lengths go in block bytes 9-10, big-endian. 2000 is 0x07D0. Each gamma table is 256 bytes
    // plus an 8-byte header, so 264 = 0x0108, with the channel index 0, 1 or 2 at header byte 6.
    // NVRAM is 128 + 7 = 135. Flash is 300 + 9 = 309 = 0x0135, with 300 = 0x012C at header bytes
    // 5-6. Quantization is 128 + 4 = 132 = 0x84. Time values are sent big-endian, so 480 becomes
    // 0x01, 0xE0. ObjectPositionNew sends nothing.
    const Row rows[] = {
        {"TestUnitReadyNew",
         [&] { return rudizor_.TestUnitReadyNew(); },
         {{cdb({0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 44, 1}), {}}}},
        {"RequestSenseNew mode 1",
         [&] {
             // The mode-1 request sense ends in byte 11 = 0, while TestUnitReadyNew sends 1 there.
             RudizorSenseData s;
             return rudizor_.RequestSenseNew(&s, 1);
         },
         {{cdb({0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 44, 0}), {}}}},
        {"MediaCheckNew",
         [&] { return rudizor_.MediaCheckNew(&byte); },
         {{cdb({0xE8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}), {}}}},
        {"ReserveUnitNew 3",
         [&] { return rudizor_.ReserveUnitNew(3); },
         {{cdb({0xE6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}), {}}}},
        {"ReleaseUnitNew 2",
         [&] { return rudizor_.ReleaseUnitNew(2); },
         {{cdb({0xE7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}), {}}}},
        {"ObjectPositionNew", [&] { return rudizor_.ObjectPositionNew(); }, {}},
        {"ReadCalibrationFormatNew",
         [&] { return rudizor_.ReadCalibrationFormatNew(&calibration); },
         {{cdb({0xA8, 0, 0, 0, 0x60, 0, 0, 0, 0, 0, 36}), {}}}},
        {"ReadBackgroundRasterNew",
         [&] { return rudizor_.ReadBackgroundRasterNew(raster.data(), 64); },
         {{cdb({0xA8, 0, 0, 0, 0x9B, 0, 0, 0, 0, 0, 64}), {}}}},
        {"ReadLampStatusNew",
         [&] { return rudizor_.ReadLampStatusNew(&byte); },
         {{cdb({0xA8, 0, 0, 0, 0xA0, 0, 0, 0, 0, 0, 5}), {}}}},
        {"ReadButtonStatusNew",
         [&] { return rudizor_.ReadButtonStatusNew(&buttons); },
         {{cdb({0xA8, 0, 0, 0, 0xA1, 0, 0, 0, 0, 0, 20}), {}}}},
        {"ReadDuplexTransferMode",
         [&] { return rudizor_.ReadDuplexTransferMode(duplex.data()); },
         {{cdb({0xA8, 0, 0, 0, 0xB2, 0, 0, 0, 0, 0, 7}), {}}}},
        {"ReadLCDStringInfoHeaderNew",
         [&] { return rudizor_.ReadLCDStringInfoHeaderNew(lcdInfo.data()); },
         {{cdb({0xA8, 0, 0, 0, 0xE0, 0, 0, 0, 0, 0, 20}), {}}}},
        {"ReadLCDSpecifyStringDataAllNew 2000",
         [&] { return rudizor_.ReadLCDSpecifyStringDataAllNew(lcdData.data(), 2000); },
         {{cdb({0xA8, 0, 0, 0, 0xE2, 0, 0, 0, 0, 0x07, 0xD0}), {}}}},
        {"SendGammaTablesNew 256",
         [&] { return rudizor_.SendGammaTablesNew(red.data(), green.data(), blue.data(), 256); },
         {{cdb({0xAA, 0, 0, 0, 0x81, 0, 0, 0, 0, 0x01, 0x08}),
           concat({0, 0, 0, 0x01, 0x08, 0, 0, 0x10}, red)},
          {cdb({0xAA, 0, 0, 0, 0x81, 0, 0, 0, 0, 0x01, 0x08}),
           concat({0, 0, 0, 0x01, 0x08, 0, 1, 0x10}, green)},
          {cdb({0xAA, 0, 0, 0, 0x81, 0, 0, 0, 0, 0x01, 0x08}),
           concat({0, 0, 0, 0x01, 0x08, 0, 2, 0x10}, blue)}}},
        {"SendMatrixNew",
         [&] { return rudizor_.SendMatrixNew(&matrix); },
         {{cdb({0xAA, 0, 0, 0, 0x83, 0, 0, 0, 0, 0, 22}),
           concat(concat({0, 0, 2, 22}, sequence(16, 0x40)), {0x00, 0x04})}}},
        {"SendNVRAMNew",
         [&] { return rudizor_.SendNVRAMNew(&nvm); },
         {{cdb({0xAA, 0, 0, 0, 0x85, 0, 0, 0, 0, 0, 135}), concat({0, 0, 2, 0, 135, 0, 0x12}, nvmDevice)}}},
        {"SendFlashRAMNew 300",
         [&] { return rudizor_.SendFlashRAMNew(flash.data(), 300); },
         {{cdb({0xAA, 0, 0, 0, 0x86, 0, 0, 0, 0, 0x01, 0x35}),
           concat({0, 0, 2, 0, 0, 0x01, 0x2C, 0, 2}, flash)}}},
        {"SendJPEGQuantizationTablesNew",
         [&] { return rudizor_.SendJPEGQuantizationTablesNew(quant.data()); },
         {{cdb({0xAA, 0, 0, 0, 0x8B, 0, 0, 0, 0, 0, 132}), concat({0, 0, 0x64, 0x84}, quant)}}},
        {"SendTruncLenNew head 70000",
         [&] { return rudizor_.SendTruncLenNew(true, 70000); },
         {{cdb({0xAA, 0, 0, 0, 0x96, 0, 0, 0, 0, 0, 10}), {0, 0, 0x64, 0x0A, 0, 1, 0x11, 0x70, 0, 0}}}},
        {"SendTruncLenNew tail 200",
         [&] { return rudizor_.SendTruncLenNew(false, 200); },
         {{cdb({0xAA, 0, 0, 0, 0x95, 0, 0, 0, 0, 0, 10}), {0, 0, 0x64, 0x0A, 0, 1, 0, 200, 0, 0}}}},
        {"SendIPNew",
         [&] { return rudizor_.SendIPNew(ip.data()); },
         {{cdb({0xAA, 0, 0, 0, 0x98, 0, 0, 0, 0, 0, 36}),
           concat(concat({0x80, 0x81, 2, 36, 0, 0}, {}), Bytes(ip.begin() + 6, ip.end()))}}},
        {"SendPaperMoveNew 2",
         [&] { return rudizor_.SendPaperMoveNew(2); },
         {{cdb({0xAA, 0, 0, 0, 0x99, 0, 0, 0, 0, 0, 7}), {0, 0, 2, 2, 0, 0, 0}}}},
        {"SendLEDNumNew 9",
         [&] { return rudizor_.SendLEDNumNew(9); },
         {{cdb({0xAA, 0, 0, 0, 0xA4, 0, 0, 0, 0, 0, 12}), {0, 0, 2, 12, 9, 0, 0, 0, 0, 0, 0, 0}}}},
        {"SendPowerSavingTimeNew 0x1234",
         [&] { return rudizor_.SendPowerSavingTimeNew(0x1234); },
         {{cdb({0xAA, 0, 0, 0x01, 0x05, 0, 0, 0, 0, 0, 6}), {0, 0, 0, 6, 0x12, 0x34}}}},
        {"SendPowerOffTimeNew 480",
         [&] { return rudizor_.SendPowerOffTimeNew(480); },
         {{cdb({0xAA, 0, 0, 0x01, 0x06, 0, 0, 0, 0, 0, 6}), {0, 0, 0, 6, 0x01, 0xE0}}}},
        {"ResetFWNew", [&] { return rudizor_.ResetFWNew(); }, {{cdb({0xFF}), {}}}},
    };
    // Each row starts on a cleared wire and must succeed against the default model.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clearWire();
        EXPECT_TRUE(row.call());
        EXPECT_EQ(commands(), row.wire);
    }
    EXPECT_EQ(std::memcmp(&nvm, &nvmBefore, sizeof nvm), 0);  // SendNVRAMNew left the caller's record alone
    // The simulated scanner stored the blue table as channel 2 and the quantization table
    // unchanged.
    EXPECT_EQ(answers().received().gamma[2], blue);
    EXPECT_EQ(answers().received().quantization, quant);
    // Duplex byte 4 arrives as is, and bytes 5-6 form the word checked below.
    EXPECT_EQ(duplex[4], 1);
    WORD duplexValue;
    std::memcpy(&duplexValue, &duplex[5], 2);
    EXPECT_EQ(duplexValue, 0x0203);  // turned to host order
}

// The check fires once, on the first gamma block. The failure code follows from key 5 with
// 0x26/0x00 mapping to 12.
TEST_F(VendorCommandsTest, GammaSequenceStopsAfterTheFailedChannel) {
    answers().checkOn({.operation = 0xAA, .dataType = 0x81, .sense = {.key = 5, .asc = 0x26}, .times = 1});
    const Bytes table(256, 1);
    EXPECT_FALSE(rudizor_.SendGammaTablesNew(table.data(), table.data(), table.data(), 256));
    EXPECT_EQ(rudizor_.m_nLastError, 12);
    const auto wire = commands();
    ASSERT_EQ(wire.size(), 2u);  // red, then the automatic sense; green and blue are never sent
    EXPECT_EQ(wire[1].cdb, cdb({0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2C, 0}));
}

// The header is 10 bytes, with a host-order word at 7-8 and the frame count at 9. Two frames of
// 1086 bytes make 2182 = 0x0886, which the method writes into bytes 5-6 and turns the word at 7-8
// big-endian.
TEST_F(VendorCommandsTest, LCDUploadWritesItsHeaderOrRefusesWithoutIO) {
    std::vector<BYTE> buffer(10 + 2 * 1086, 0x55);
    buffer[7] = 0x34;  // host order 0x1234
    buffer[8] = 0x12;
    buffer[9] = 2;
    EXPECT_TRUE(rudizor_.SendLCDDisplayData(buffer.data(), static_cast<DWORD>(buffer.size())));
    const Bytes upload = answers().received().lcdUpload;
    ASSERT_EQ(upload.size(), buffer.size());
    const Bytes head(upload.begin(), upload.begin() + 10);
    EXPECT_EQ(head, (Bytes{0, 0, 2, 0, 0, 0x08, 0x86, 0x12, 0x34, 2}));

    struct Case {
        BYTE frames;
        std::size_t length;
    };
    // Refused cases: zero frames, a length that fits 2 frames while the header says 3, and a
    // length shorter than the header. Each yields 0x8005 with no command sent and the buffer
    // unchanged.
    for (const Case c : {Case{0, 2000}, Case{3, 10 + 2 * 1086}, Case{1, 9}}) {
        SCOPED_TRACE(int(c.frames));
        clearWire();
        // At least 10 bytes, so b[9] stays writable even for the 9-byte case.
        std::vector<BYTE> b(std::max<std::size_t>(c.length, 10), 0);
        b[9] = c.frames;
        const Bytes before = b;
        EXPECT_FALSE(rudizor_.SendLCDDisplayData(b.data(), static_cast<DWORD>(c.length)));
        EXPECT_EQ(rudizor_.m_nLastError, 0x8005);
        EXPECT_TRUE(commands().empty());
        EXPECT_EQ(b, before);
    }
}

// With the default model the status is 1 and only the media check goes out.
TEST_F(VendorCommandsTest, MediaCheckAsksForTheConditionOnlyWithoutPaper) {
    BYTE status = 0xEE;
    EXPECT_TRUE(rudizor_.MediaCheckNew(&status));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(commands().size(), 1u);

    // Without paper, a unit-ready test follows and supplies the result. No pending condition gives
    // true with code 29, the key-0 default, and a not-ready 0x80/0x03 condition gives false with
    // 7.
    answers().update([](sim::Model& m) { m.adfStatus = 0; });
    struct Case {
        std::optional<sim::Sense> condition;
        bool result;
        int code;
    };
    const Case cases[] = {{std::nullopt, true, 29},
                          {sim::Sense{.key = 2, .asc = 0x80, .ascq = 0x03}, false, 7}};
    for (const Case& c : cases) {
        clearWire();
        answers().setCurrentCondition(c.condition);
        EXPECT_EQ(rudizor_.MediaCheckNew(&status), c.result);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(rudizor_.m_nLastError, c.code);
        const auto wire = commands();
        ASSERT_EQ(wire.size(), 2u);
        EXPECT_EQ(wire[1].cdb, cdb({0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 44, 1}));
    }
}

// Filled with 0xEE so fields the read misses would show. The read block is the second on the wire
// and asks for 133 bytes.
TEST_F(VendorCommandsTest, NVRAMReadsTheModelAndItsWritesChangeTheDevice) {
    RudizorNVMData nvm;
    std::memset(&nvm, 0xEE, sizeof nvm);
    ASSERT_TRUE(rudizor_.ReadNVRAMNew(&nvm));
    const sim::Nvram& model = answers().model().nvram;
    EXPECT_EQ(DWORD{nvm.PadScanCount}, model.padScans);
    EXPECT_EQ(DWORD{nvm.ADFSimplexScanCount}, model.adfSimplexScans);
    EXPECT_EQ(nvm.LeadingEdgeADFFront, model.edges[2]);
    EXPECT_EQ(nvm.SideEdgeFlatbed, model.edges[1]);
    EXPECT_EQ(nvm.BornYear, model.bornYear);
    EXPECT_EQ(nvm.FirstScanDay, model.firstScanDay);
    EXPECT_EQ(std::string(nvm.SerialNumber), model.serialNumber);
    EXPECT_EQ(nvm.PowerSavingMinutes, model.powerSavingMinutes);
    EXPECT_EQ(DWORD{nvm.RollerCount}, model.rollerCount);
    EXPECT_EQ(DWORD{nvm.JamCount}, model.jamCount);
    EXPECT_EQ(nvm.PowerOffMinutes, model.powerOffMinutes);
    EXPECT_EQ(commands()[1].cdb, cdb({0xA8, 0, 0, 0, 0x69, 0, 0, 0, 0, 0, 133}));

    // Write then read back: the simulated device keeps what the three send methods stored.
    nvm.RollerCount = 0;
    nvm.PadScanCount = 7;
    ASSERT_TRUE(rudizor_.SendNVRAMNew(&nvm));
    ASSERT_TRUE(rudizor_.SendPowerSavingTimeNew(30));
    ASSERT_TRUE(rudizor_.SendPowerOffTimeNew(0));
    RudizorNVMData again{};
    ASSERT_TRUE(rudizor_.ReadNVRAMNew(&again));
    EXPECT_EQ(DWORD{again.RollerCount}, 0u);
    EXPECT_EQ(DWORD{again.PadScanCount}, 7u);
    EXPECT_EQ(again.PowerSavingMinutes, 30);
    EXPECT_EQ(again.PowerOffMinutes, 0);
}

// With the short header the read asks for 132 bytes instead of 133 and still parses the serial.
TEST_F(VendorCommandsTest, NVRAMShortHeaderAndShortReplies) {
    answers().update([](sim::Model& m) { m.nvramShortHeader = true; });
    RudizorNVMData nvm{};
    ASSERT_TRUE(rudizor_.ReadNVRAMNew(&nvm));
    EXPECT_EQ(commands()[1].cdb[10], 132);
    EXPECT_EQ(std::string(nvm.SerialNumber), answers().model().nvram.serialNumber);

    // A reply cut short: what did not arrive reads as 0; a length of 5 or less leaves the record clear.
    for (std::size_t limit : {std::size_t{60}, std::size_t{5}, std::size_t{4}}) {
        SCOPED_TRACE(limit);
        answers().update([&](sim::Model& m) {
            m.nvramShortHeader = false;
            m.nvramReplyLimit = limit;
        });
        // Refilled each round with 0xEE. A 60-byte reply still carries PadScanCount but not
        // PowerOffMinutes at the end.
        std::memset(&nvm, 0xEE, sizeof nvm);
        EXPECT_TRUE(rudizor_.ReadNVRAMNew(&nvm));
        EXPECT_EQ(nvm.PowerOffMinutes, 0);
        EXPECT_EQ(DWORD{nvm.PadScanCount}, limit == 60 ? answers().model().nvram.padScans : 0u);
    }
}

// The default model is parsed first, then a changed revision shows the reply is read again. After
// that come truncated and inconsistent replies.
TEST_F(VendorCommandsTest, InquiryOfTheModelAndOfHostileDevices) {
    RudizorInq q;
    std::memset(&q, 0xEE, sizeof q);
    ASSERT_TRUE(rudizor_.InquiryNew(&q));
    EXPECT_EQ(q.ProductQualifier, 6);
    EXPECT_EQ(std::string(q.VendorIdent, 8), "BRANTOML");
    EXPECT_EQ(std::string(q.ProductReversion, 4), "1.07");
    EXPECT_EQ(q.ADFMaxWidth, 2550);
    EXPECT_EQ(q.ColorPixelBound, 4);
    EXPECT_EQ(q.LineartPixelBound, 32);
    EXPECT_EQ(q.AbilityEx1 & 0x82, 0x82);  // lamp control; no window between sheets
    EXPECT_EQ(q.AbilityEx2 & 0x04, 0x04);
    EXPECT_EQ(q.AbilityEx3 & 0x10, 0x10);
    EXPECT_EQ(q.AbilityEx5 & 0x04, 0x04);
    EXPECT_EQ(q.AbilityEx6 & 0x02, 0x02);
    EXPECT_EQ(q.ExtCaps1[149 - 146] & 0x05, 0x05);
    EXPECT_EQ(q.ExtCaps3 & 0x03, 0x03);

    answers().update([](sim::Model& m) { m.inquiry.revision = "2.00"; });
    ASSERT_TRUE(rudizor_.InquiryNew(&q));
    EXPECT_EQ(std::string(q.ProductReversion, 4), "2.00");

    // Replies of every short length, and ones whose offsets point past what arrives.
    const Bytes good = sim::inquiryReply(answers().model().inquiry);
    // Header bytes 3-4 are rewritten to the cut length. ADFMaxWidth 2550 is 0x09F6 at offsets
    // 25-26, so 26 bytes deliver only 0x09.
    for (std::size_t length = 6; length <= 40; ++length) {
        SCOPED_TRACE(length);
        Bytes reply(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
        reply[3] = 0;
        reply[4] = static_cast<BYTE>(length);
        answers().update([&](sim::Model& m) { m.inquiryReply = reply; });
        ASSERT_TRUE(rudizor_.InquiryNew(&q));
        EXPECT_EQ(q.ProductQualifier, 6);
        EXPECT_EQ(q.VendorIdent[0], 0);  // the strings lie beyond the reply
        EXPECT_EQ(q.ADFMaxWidth, length > 26    ? 2550
                                 : length == 26 ? 0x0900
                                                : 0);  // half a field: its high byte
    }
    Bytes hostile = good;
    hostile[3] = 0x01;  // reports 0x1FF bytes: 0xFF are asked for, fewer arrive
    hostile[4] = 0xFF;
    // These offset fields are set to 0x00FE, which points past the bytes that arrive. ProductIdent
    // and HalftoneNum are expected to stay zero.
    for (std::size_t at : {8, 10, 12, 66, 68}) {
        hostile[at] = 0;
        hostile[at + 1] = 0xFE;
    }
    answers().update([&](sim::Model& m) { m.inquiryReply = hostile; });
    ASSERT_TRUE(rudizor_.InquiryNew(&q));
    EXPECT_EQ(commands().back().cdb[10], 0xFF);
    EXPECT_EQ(q.ProductIdent[0], 0);
    EXPECT_EQ(q.HalftoneNum, 0);

    // A reply of five bytes, zero apart from the length, leaves even the qualifier 0 after the
    // 0xEE fill.
    answers().update([](sim::Model& m) { m.inquiryReply = Bytes{0, 0, 0, 0, 5}; });
    std::memset(&q, 0xEE, sizeof q);
    ASSERT_TRUE(rudizor_.InquiryNew(&q));
    EXPECT_EQ(q.ProductQualifier, 0);
}

// Per row: the sense, the bytes moved, and the expected count and flags. End-of-image 0x04
// succeeds and the count is information clamped to the moved bytes and the buffer, so 99999 gives
// 4096 and 3000 gives 1000. Key 0x25 is treated like key 3. With end already set on entry, the
// count is the 3996 moved rather than 100. 0x21 sets end but fails, 0x22 reports a second image,
// and 0x01 fails with count 0.
TEST_F(VendorCommandsTest, ImageReadSenseTable) {
    struct Case {
        const char* name;
        BYTE key, ascq;
        DWORD information;
        std::uint32_t moved;  // bytes the data phase delivers before the check
        bool endOnEntry;
        bool result, end, second;
        DWORD count;
    };
    const Case cases[] = {
        {"end of image", 3, 0x04, 100, 100, false, true, true, false, 100},
        {"end of image, residue", 3, 0x04, 100, 3996, true, true, true, false, 3996},
        {"end with error", 3, 0x21, 100, 100, false, false, true, false, 100},
        {"second image keeps the end flag", 3, 0x22, 100, 100, false, true, false, true, 100},
        {"length indicator", 0x20 | 5, 0x04, 50, 50, false, true, true, false, 50},
        {"information beyond the buffer", 3, 0x04, 99999, 4096, false, true, true, false, 4096},
        {"clamped to the moved bytes", 3, 0x04, 3000, 1000, false, true, true, false, 1000},
        {"another sense", 3, 0x01, 100, 100, false, false, false, false, 0},
    };
    answers().update([](sim::Model& m) { m.imageData.assign(4096, 0x5A); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers().checkOn({.operation = 0xA8,
                           .dataType = 0,
                           .sense = {.key = c.key,
                                     .asc = 0x80,
                                     .ascq = c.ascq,
                                     .information = c.information,
                                     .vendor1 = 2480,
                                     .vendor2 = 3508,
                                     .vendor3 = 77},
                           .dataBytes = c.moved});
        std::vector<BYTE> buffer(4096);
        // count starts at 1, so the failing row proves it is zeroed.
        DWORD count = 1, v1 = 0, v2 = 0, v3 = 0, moved = 0;
        // second starts opposite to the expectation, so each row proves it was written.
        bool end = c.endOnEntry, second = !c.second;
        EXPECT_EQ(rudizor_.ReadImageData(buffer.data(), 4096, &count, &end, &v1, &v2, &v3, &moved, &second),
                  c.result);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(second, c.second);
        EXPECT_EQ(moved, c.moved);
        if (c.count) {
            EXPECT_EQ((std::array{v1, v2, v3}), (std::array<DWORD, 3>{2480, 3508, 77}));
        }
    }
    // A good read: the whole buffer, the end flag cleared.
    DWORD count = 0, v = 0, moved = 9;
    bool end = true;
    std::vector<BYTE> buffer(4096);
    EXPECT_TRUE(rudizor_.ReadImageData(buffer.data(), 4096, &count, &end, &v, &v, &v, &moved, nullptr));
    EXPECT_EQ(count, 4096u);
    EXPECT_FALSE(end);
    EXPECT_EQ(moved, 0u);
}

}  // namespace
