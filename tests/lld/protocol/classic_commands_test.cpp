/*
 * Drives each command method of the classic Rudizor command family through the simulated scanner
 * and compares the blocks and out-data it puts on the wire with golden values. The fixture's
 * useClassic() returns the simulator's classic command set. Tests preload read answers, plain
 * answers and check conditions on it before calling. clearWire() empties the recorded command list
 * and commands() returns it. Row tables pair a call that must succeed with the exact command list
 * it must produce; the other tests cover the alternate format, the two-step inquiry, failure with
 * automatic sense, the length limit and tracing.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include "lld/contract/result_codes.h"
#include "lld/protocol/byte_order.h"
#include "tests/lld/protocol/sim_scanner_fixture.h"

namespace {

using kdx::testing::WireCommand;
using Bytes = std::vector<BYTE>;

// One table entry: a trace name, a call whose true result also covers checks on what it read back,
// and the exact commands with out-data it must send.
struct Row {
    const char* name;
    std::function<bool()> call;
    std::vector<WireCommand> wire;
};

// Switches the simulator to the classic command set and starts each test with an empty wire
// record, so traffic from setting up is not counted.
class ClassicCommandsTest : public kdx::testing::SimScannerTest {
  protected:
    ClassicCommandsTest() : classic_(useClassic()) { clearWire(); }

    // The wire is cleared before each call so a row is compared only with its own commands, while
    // answers set beforehand stay in place for every row.
    void expectRows(std::span<const Row> rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            clearWire();
            EXPECT_TRUE(row.call());
            EXPECT_EQ(commands(), row.wire);
        }
    }

    // Held for the whole test; setReadAnswer, setAnswer and checkOn on it decide what the
    // simulator replies to each block.
    sim::ClassicCommandSet& classic_;
};

// A block as it goes out: 6-byte blocks are padded to 10.
Bytes cdb(std::initializer_list<BYTE> head) {
    // For example cdb({0x00}) gives ten zero bytes, so short blocks compare equal to the padded
    // form the wire record holds.
    Bytes b(head);
    b.resize(10, 0);
    return b;
}
// Bytes rise by one from first and wrap at 256; sequence(3, 0xFE) gives 0xFE, 0xFF, 0x00.
Bytes sequence(std::size_t count, BYTE first) {
    Bytes b(count);
    std::iota(b.begin(), b.end(), first);
    return b;
}

// One row per method: what it is called with, and the blocks and data it puts on the wire.
TEST_F(ClassicCommandsTest, GoldenBlocksAndData) {
    // The device image of nvm below: PadScanCount 0x01020304 high byte first at bytes 0 to 3 and
    // PowerOffMinutes 0x0506 at 122 and 123. It is both the expected SendNVRAM data and the
    // ReadNVRAM answer that must come back in host order.
    Bytes nvmDevice(128, 0);
    nvmDevice[0] = 1, nvmDevice[1] = 2, nvmDevice[2] = 3, nvmDevice[3] = 4;
    nvmDevice[122] = 5, nvmDevice[123] = 6;
    classic_.setReadAnswer(0x69, nvmDevice);
    // Read answers are keyed by data type, and their sizes match the lengths the read rows ask
    // for: 32, 64, 1, 16 and 100.
    classic_.setReadAnswer(0x60, sequence(32, 1));
    classic_.setReadAnswer(0x9B, sequence(64, 0x40));
    classic_.setReadAnswer(0xA0, {1});
    // Rising from 0x10, so byte 0 holds 0x10 and byte 6 holds 0x16, the values the
    // ReadButtonStatus row expects in Status and FuncNum.
    classic_.setReadAnswer(0xA1, sequence(16, 0x10));
    classic_.setReadAnswer(0x00, sequence(100, 0));
    // MediaCheck must report this 3 through its out byte; the empty answer to block 0x03 serves
    // the RequestSense row, which checks only the block sent.
    classic_.setAnswer(0x08, {0x03});
    classic_.setAnswer(0x03, {});

    // Values 0x40 to 0x4F and a last word of 0x0400; the SendMatrix row expects the bytes of each
    // pair swapped and the word sent high byte first.
    RudizorColorMatrix matrix{};
    for (int i = 0; i < 16; ++i)
        matrix.abValues[i] = static_cast<BYTE>(0x40 + i);
    matrix.wLast = 0x0400;
    RudizorNVMData nvm{};
    nvm.PadScanCount = 0x01020304;
    nvm.PowerOffMinutes = 0x0506;
    // Kept to show after the rows that SendNVRAM converted its own copy, not the caller's record.
    const RudizorNVMData nvmBefore = nvm;
    const Bytes quant = sequence(128, 1), flash = sequence(300, 7);
    const Bytes red(256, 0x11), green(256, 0x22), blue(256, 0x33);
    BYTE byte = 0;
    Bytes raster(64);
    RudizorNVMData nvmRead{};
    RudizorCalibrationFormat calibration{};
    RudizorButtonStatus buttons{};
    RudizorSenseData sense{};
    DWORD count = 0, v1 = 0, v2 = 0, v3 = 0, dataCount = 0;
    bool end = false;
    Bytes image(100);

    // Worked lengths: SendFlashRAM 300 is 0x012C in block bytes 7 and 8. Each gamma table of 256
    // puts 0x0100 there, with the table number 0, 1 or 2 in byte 5. 2 x 65536 + 16 is 0x00020010
    // and goes as the low word, then the high word, each high byte first; 0x12345678 likewise
    // becomes 56 78 12 34. 480 is 0x01E0.
    const Row rows[] = {
        {"TestUnitReady", [&] { return rudizor_.TestUnitReady(); }, {{cdb({0x00}), {}}}},
        {"ResetUnit", [&] { return rudizor_.ResetUnit(); }, {{cdb({0x00, 0, 0, 0, 0, 1}), {}}}},
        {"RequestSense", [&] { return rudizor_.RequestSense(&sense); }, {{cdb({0x03, 0, 0, 0, 22}), {}}}},
        {"MediaCheck type 2",
         [&] { return rudizor_.MediaCheck(&byte, 2) && byte == 3; },
         {{cdb({0x08, 0, 0, 2, 1}), {}}}},
        {"ReserveUnit 1", [&] { return rudizor_.ReserveUnit(1); }, {{cdb({0x16, 0, 0, 0, 0, 1}), {}}}},
        {"ReleaseUnit 2", [&] { return rudizor_.ReleaseUnit(2); }, {{cdb({0x17, 0, 0, 0, 0, 2}), {}}}},
        {"Scan", [&] { return rudizor_.Scan(); }, {{cdb({0x1B, 0, 0, 0, 0, 0x80}), {}}}},
        {"ObjectPosition", [&] { return rudizor_.ObjectPosition(); }, {{cdb({0x31}), {}}}},
        {"ReadImageData 100",
         [&] {
             // The read must report 100 bytes received and copy the answer unchanged into image.
             return rudizor_.ReadImageData(image.data(), 100, &count, &end, &v1, &v2, &v3, &dataCount,
                                           nullptr) &&
                    count == 100 && image == sequence(100, 0);
         },
         {{cdb({0x28, 0, 0x00, 0, 0x0A, 0x0D, 0, 0, 100}), {}}}},
        {"ReadCalibrationFormat",
         [&] { return rudizor_.ReadCalibrationFormat(&calibration); },
         {{cdb({0x28, 0, 0x60, 0, 0x0A, 0x0D, 0, 0, 32}), {}}}},
        {"ReadNVRAM",
         [&] { return rudizor_.ReadNVRAM(&nvmRead); },
         {{cdb({0x28, 0, 0x69, 0, 0x0A, 0x0D, 0, 0, 128}), {}}}},
        {"ReadBackgroundRaster",
         [&] { return rudizor_.ReadBackgroundRaster(raster.data(), 64) && raster == sequence(64, 0x40); },
         {{cdb({0x28, 0, 0x9B, 0, 0x0A, 0x0D, 0, 0, 64}), {}}}},
        {"ReadLampStatus",
         [&] { return rudizor_.ReadLampStatus(&byte) && byte == 1; },
         {{cdb({0x28, 0, 0xA0, 0, 0x0A, 0x0D, 0, 0, 1}), {}}}},
        {"ReadButtonStatus",
         [&] {
             return rudizor_.ReadButtonStatus(&buttons) && buttons.Status == 0x10 && buttons.FuncNum == 0x16;
         },
         {{cdb({0x28, 0, 0xA1, 0, 0x0A, 0x0D, 0, 0, 16}), {}}}},
        {"SendGammaTables",
         [&] { return rudizor_.SendGammaTables(red.data(), green.data(), blue.data(), 256); },
         {{cdb({0x2A, 0, 0x81, 0, 0, 0, 0, 1, 0}), red},
          {cdb({0x2A, 0, 0x81, 0, 0, 1, 0, 1, 0}), green},
          {cdb({0x2A, 0, 0x81, 0, 0, 2, 0, 1, 0}), blue}}},
        {"SendMatrix",
         [&] { return rudizor_.SendMatrix(&matrix); },
         {{cdb({0x2A, 0, 0x83, 0, 0x0D, 0x0A, 0, 0, 18}),
           {0x41, 0x40, 0x43, 0x42, 0x45, 0x44, 0x47, 0x46, 0x49, 0x48, 0x4B, 0x4A, 0x4D, 0x4C, 0x4F, 0x4E,
            0x04, 0x00}}}},
        {"SendNVRAM",
         [&] { return rudizor_.SendNVRAM(&nvm); },
         {{cdb({0x2A, 0, 0x85, 0, 0, 0x12, 0, 0, 128}), nvmDevice}}},
        {"SendFlashRAM 300",
         [&] { return rudizor_.SendFlashRAM(flash.data(), 300); },
         {{cdb({0x2A, 0, 0x86, 0, 0, 2, 0, 0x01, 0x2C}), flash}}},
        {"SendJPEGQuantizationTables",
         [&] { return rudizor_.SendJPEGQuantizationTables(quant.data()); },
         {{cdb({0x2A, 0, 0x8B, 0, 0x0A, 0x0D, 0, 0, 128}), quant}}},
        {"SendTruncLen head 2 x 65536 + 16",
         [&] { return rudizor_.SendTruncLen(true, 2 * 65536 + 16); },
         {{cdb({0x2A, 0, 0x96, 0, 0, 1, 0, 0, 4}), {0x00, 0x10, 0x00, 0x02}}}},
        {"SendTruncLen tail 0x12345678",
         [&] { return rudizor_.SendTruncLen(false, 0x12345678); },
         {{cdb({0x2A, 0, 0x95, 0, 0, 1, 0, 0, 4}), {0x56, 0x78, 0x12, 0x34}}}},
        {"LampControl on (any nonzero)",
         [&] { return rudizor_.LampControl(7); },
         {{cdb({0x2A, 0, 0xA0, 0, 0, 0, 0, 0, 1}), {1}}}},
        {"LampControl off",
         [&] { return rudizor_.LampControl(0); },
         {{cdb({0x2A, 0, 0xA0, 0, 0, 0, 0, 0, 1}), {0}}}},
        {"SendPowerSavingTime 0x1234",
         [&] { return rudizor_.SendPowerSavingTime(0x1234); },
         {{cdb({0x2A, 0, 0xA2, 0, 0, 0, 0, 0, 2}), {0x12, 0x34}}}},
        {"SendLEDNum 9",
         [&] { return rudizor_.SendLEDNum(9); },
         {{cdb({0x2A, 0, 0xA4, 0, 0x0A, 0x0D, 0, 0, 8}), {9, 0, 0, 0, 0, 0, 0, 0}}}},
        {"SendPowerOffTime 480",
         [&] { return rudizor_.SendPowerOffTime(480); },
         {{cdb({0x2A, 0, 0xA9, 0, 0, 0, 0, 0, 2}), {0x01, 0xE0}}}},
    };
    expectRows(rows);
    EXPECT_EQ(std::memcmp(&nvm, &nvmBefore, sizeof nvm), 0);  // the caller's record is not changed
    EXPECT_EQ(nvmRead.PadScanCount, 0x01020304u);             // turned to host order
    EXPECT_EQ(nvmRead.PowerOffMinutes, 0x0506);
}

// The alternate format asks 32 sense bytes and sends a truncation length as its low 16 bits only.
TEST_F(ClassicCommandsTest, AltFormatVariants) {
    // The alternate format is a public flag that each call reads, so setting it here changes the
    // blocks the rows expect.
    rudizor_.m_bAltFormat = true;
    RudizorSenseData sense{};
    // Under the alternate format the sense length byte is 32 instead of 22, and 2 x 65536 + 16
    // sends only 00 10 with a length of 2.
    const Row rows[] = {
        {"RequestSense", [&] { return rudizor_.RequestSense(&sense); }, {{cdb({0x03, 0, 0, 0, 32}), {}}}},
        {"SendTruncLen head 2 x 65536 + 16",
         [&] { return rudizor_.SendTruncLen(true, 2 * 65536 + 16); },
         {{cdb({0x2A, 0, 0x96, 0, 0, 1, 0, 0, 2}), {0x00, 0x10}}}},
    };
    expectRows(rows);
}

// SetWindow sends one block carrying the whole list, with each multi-byte field turned high byte
// first at its list offset.
TEST_F(ClassicCommandsTest, SetWindowSendsTheListInDeviceOrderAndLeavesItAsItWas) {
    RudizorWindowParameterList list{};
    list.DescriptorLength = 71;
    list.Window.XRes = 0x0258;          // list offset 10
    list.Window.XStart = 0x01020304;    // 14
    list.Window.Length = 0x0A0B0C0D;    // 26
    list.Window.HalftoneNum = 0x1122;   // 35
    list.Window.BitOrder = 0x1324;      // 38
    list.Window.wPaperLength = 0x0030;  // 42
    list.Window.LineNum = 0x3344;       // 55
    list.Window.BExposure = 0x5566;     // 63
    list.Window.Reserved66[2] = 0x77;   // list bytes 76-77 go as they are
    list.Window.Reserved66[3] = 0x78;
    const RudizorWindowParameterList before = list;

    ASSERT_TRUE(rudizor_.SetWindow(&list));
    const auto wire = commands();
    ASSERT_EQ(wire.size(), 1u);
    // The length 79 is the descriptor length 71 plus 8.
    EXPECT_EQ(wire[0].cdb, cdb({0x24, 0, 0, 0, 0, 0, 0, 0, 79}));
    const Bytes& sent = wire[0].dataOut;
    ASSERT_EQ(sent.size(), 79u);
    // Reads values back high byte first, so each check proves the field was turned to device order
    // at its list offset.
    const auto at16 = [&](std::size_t at) { return rudizor::getBE16(sent, at); };
    EXPECT_EQ(at16(6), 71);
    EXPECT_EQ(at16(10), 0x0258);
    EXPECT_EQ(rudizor::getBE32(sent, 14), 0x01020304u);
    EXPECT_EQ(rudizor::getBE32(sent, 26), 0x0A0B0C0Du);
    EXPECT_EQ(at16(35), 0x1122);
    EXPECT_EQ(at16(38), 0x1324);
    EXPECT_EQ(at16(42), 0x0030);
    EXPECT_EQ(at16(55), 0x3344);
    EXPECT_EQ(at16(63), 0x5566);
    EXPECT_EQ(sent[76], 0x77);
    EXPECT_EQ(sent[77], 0x78);
    // The caller's list compares equal byte for byte, so the conversion was done on a copy.
    EXPECT_EQ(std::memcmp(&list, &before, sizeof list), 0);
}

TEST_F(ClassicCommandsTest, SetWindowNeverSendsMoreThanTheList) {
    RudizorWindowParameterList list{};
    // A descriptor length of 200 would reach past the list; both the block length byte and the
    // data are capped at the list's size.
    list.DescriptorLength = 200;
    ASSERT_TRUE(rudizor_.SetWindow(&list));
    const auto wire = commands();
    ASSERT_EQ(wire.size(), 1u);
    EXPECT_EQ(wire[0].cdb[8], sizeof(RudizorWindowParameterList));
    EXPECT_EQ(wire[0].dataOut.size(), sizeof(RudizorWindowParameterList));
}

// The first answer decides: a scanner (qualifier 6) is asked again with its full length (at most 159).
TEST_F(ClassicCommandsTest, InquiryTwoStepLengthRule) {
    // Holds the first answer's qualifier byte and its additional length at byte 4, with the length
    // expected for the second read.
    struct Case {
        const char* name;
        BYTE qualifier, additionalLength;
        std::vector<BYTE> secondLength;  // empty: no second read
    };
    const Case cases[] = {
        {"not a scanner", 3, 100, {}},
        {"scanner, short", 6, 100, {105}},
        {"scanner, long", 6, 200, {159}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 159 bytes, so either read can be served from the same answer.
        Bytes answer(159, 0);
        answer[0] = c.qualifier;
        answer[4] = c.additionalLength;
        answer[40] = 0x12, answer[41] = 0x34;  // a 16-bit field, big-endian on the wire
        classic_.setAnswer(0x12, answer);
        clearWire();
        RudizorInq inq;
        // Filling with 0xEE shows which bytes the inquiry leaves untouched.
        std::memset(&inq, 0xEE, sizeof inq);
        EXPECT_TRUE(rudizor_.Inquiry(&inq));
        // The first read always asks for 96 bytes. A scanner then gets additional length plus 5,
        // so 100 gives 105 and 200 gives 205, capped at 159.
        std::vector<WireCommand> expected{{cdb({0x12, 0, 0, 0, 96}), {}}};
        for (BYTE length : c.secondLength)
            expected.push_back({cdb({0x12, 0, 0, 0, length}), {}});
        EXPECT_EQ(commands(), expected);
        const auto bytes = rudizor::recordBytes(inq);
        // Only the second, full read turns the record's 16-bit fields to host order; after the
        // first alone they stay as received.
        if (c.secondLength.empty()) {
            EXPECT_EQ(bytes[40], 0x12);  // left unconverted
        } else {
            EXPECT_EQ(rudizor::getBE16(bytes, 40), 0x3412);  // host order
        }
        EXPECT_EQ(bytes[159], 0xEE);  // the family never fills the record's tail
    }
}

// A check condition on the first gamma block stops the call, so no green or blue table follows,
// and its sense becomes error 12.
TEST_F(ClassicCommandsTest, GammaTablesStopAtTheFirstFailure) {
    const Bytes table(256, 1);
    // The simulator answers every 0x2A block with a check condition carrying this sense, which the
    // driver then fetches with a 22-byte request.
    classic_.checkOn(0x2A, {.key = 5, .asc = 0x26});
    EXPECT_FALSE(rudizor_.SendGammaTables(table.data(), table.data(), table.data(), 256));
    const auto wire = commands();
    ASSERT_EQ(wire.size(), 2u);  // the red table, then the sense request
    EXPECT_EQ(wire[1].cdb, cdb({0x03, 0, 0, 0, 22}));
    EXPECT_EQ(rudizor_.m_nLastError, 12);
}

// A check condition is followed by REQUEST SENSE in the same framing, whose record becomes the error code.
TEST_F(ClassicCommandsTest, AutomaticSenseThroughTheSimulator) {
    for (const bool alt : {false, true}) {
        SCOPED_TRACE(alt ? "alt format" : "standard");
        rudizor_.m_bAltFormat = alt;
        // Values beyond the 22-byte standard record are set, so the alternate run shows they are
        // read and the standard run shows they stay zero.
        classic_.checkOn(0x00, {.key = 2,
                                .asc = 0x80,
                                .ascq = 0x03,
                                .information = 0x01020304,
                                .vendor1 = 0x0A0B0C,
                                .vendor3 = 0x11223344});
        clearWire();
        EXPECT_FALSE(rudizor_.TestUnitReady());
        const std::vector<WireCommand> expected{{cdb({0x00}), {}},
                                                {cdb({0x03, 0, 0, 0, BYTE(alt ? 32 : 22)}), {}}};
        EXPECT_EQ(commands(), expected);
        // Key 2, code 0x80 and qualifier 3 map to error 7, and the status byte of the failed
        // block, 2, stays in m_byLastStatus.
        EXPECT_EQ(rudizor_.m_nLastError, 7);
        EXPECT_EQ(rudizor_.m_SenseData.senseKey(), 2);
        EXPECT_EQ(rudizor_.m_SenseData.InfoBytes, 0x01020304u);
        // The vendor values lie beyond the 22 bytes of the standard record.
        EXPECT_EQ(rudizor_.m_SenseData.vendorValue1(), alt ? 0x0A0B0Cu : 0u);
        EXPECT_EQ(rudizor_.m_SenseData.Vendor3, alt ? 0x11223344u : 0u);
        EXPECT_EQ(rudizor_.m_byLastStatus, 2);
        // Each status phase read one byte.
        for (const sim::TransferRecord& r : scanner().transfers())
            if (r.phase == sim::Phase::Status) {
                EXPECT_EQ(r.data.size(), 1u);
            }
    }
}

// The transfer length field holds 24 bits: a longer transfer is refused without I/O, not cut short.
TEST_F(ClassicCommandsTest, TransfersBeyondTheLengthFieldAreRefused) {
    // 0x1000000 is one past the largest 24-bit length 0xFFFFFF; the call must refuse from the
    // length alone, before any transfer touches the one-byte buffer.
    BYTE byte = 0;
    EXPECT_FALSE(rudizor_.Read(0x9B, &byte, 0x1000000));
    EXPECT_EQ(rudizor_.m_nLastError, ZRNLLD_ERR_INVALID_PARAMETER);
    EXPECT_FALSE(rudizor_.Send(0x86, 2, &byte, 0x1000000));
    EXPECT_EQ(rudizor_.m_nLastError, ZRNLLD_ERR_INVALID_PARAMETER);
    EXPECT_TRUE(commands().empty());
}

TEST_F(ClassicCommandsTest, TracesEntryAndExitAndTheUnsupportedMatrix) {
    const auto has = [&](const std::u16string& text) {
        const auto t = logger_.texts();
        return std::find(t.begin(), t.end(), text) != t.end();
    };
    // Level 7 turns on the entry and exit traces for this source. ResetUnit must log both, with
    // its result. SendMatrix logs that it is unsupported yet still sends its block.
    logger_.setLevel(u"Rudizor Device", 7);
    logger_.clear();
    EXPECT_TRUE(rudizor_.ResetUnit());
    EXPECT_TRUE(has(u"Reset Unit Entered"));
    EXPECT_TRUE(has(u"Reset Unit Exit. [TRUE]"));
    const RudizorColorMatrix matrix{};
    EXPECT_TRUE(rudizor_.SendMatrix(&matrix));
    EXPECT_TRUE(has(u"SendMatrix Not Supported"));
    EXPECT_EQ(commands().size(), 2u);  // sent all the same
}

}  // namespace
