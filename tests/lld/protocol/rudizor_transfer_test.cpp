/*
 * Drives CRudizorInterface in the 12-byte command family against the in-process simulated scanner
 * and checks whole transactions. A transaction is the block sent as a vendor control request, an
 * optional bulk data phase and a bulk status read, plus what follows a check condition or a failed
 * phase. Expectations come from three recordings: the command blocks on the wire, the operation
 * and phase of every transfer, and the logger's texts, including the pipe cancel and reset lines.
 * Faults are injected per operation and phase on the simulated scanner, while answers() scripts
 * check conditions, not-ready counts and model data.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstring>
#include "lld/protocol/vendor_command_blocks.h"
#include "tests/lld/protocol/sim_scanner_fixture.h"

namespace {

using kdx::testing::WireCommand;
using sim::Fault;
using sim::FaultRule;
using sim::Operation;
using sim::Phase;
using testing::ElementsAre;

using Bytes = std::vector<BYTE>;

// The block the layer sends by itself after a check condition. It equals what RequestSenseNew puts
// out in mode 1, and it differs from the unit-ready test only in byte 11 being 0 instead of 1.
const Bytes kAutoSense{0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2C, 0x00};
// Read of data type 0xA0 with transfer length 5 in byte 10, as ReadLampStatusNew sends it.
const Bytes kLampRead{0xA8, 0, 0, 0, 0xA0, 0, 0, 0, 0, 0, 5, 0};

class TransferTest : public kdx::testing::SimScannerTest {
  protected:
    // Level 7 on both loggers captures the phase-failure and pipe-operation lines the tests search
    // for. Wire and log are then cleared so only the test body's traffic counts.
    TransferTest() {
        logger_.setLevel(u"USB Device", 7);
        logger_.setLevel(u"Rudizor Device", 7);
        clearWire();
        logger_.clear();
    }
};

// Every command is one control transfer followed by one bulk status read. A data phase is inserted
// between them only when there is data, and it runs in that command's direction.
TEST_F(TransferTest, GoodTransactionsOfEachDirection) {
    BYTE status = 0xEE;
    EXPECT_TRUE(rudizor_.ReserveUnitNew(1));
    EXPECT_TRUE(rudizor_.ReadLampStatusNew(&status));
    EXPECT_TRUE(rudizor_.SendLEDNumNew(4));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(rudizor_.m_nLastError, 0);
    EXPECT_EQ(commands(), (std::vector<WireCommand>{{{0xE6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {}},
                                                    {kLampRead, {}},
                                                    {{0xAA, 0, 0, 0, 0xA4, 0, 0, 0, 0, 0, 12, 0},
                                                     {0, 0, 2, 12, 4, 0, 0, 0, 0, 0, 0, 0}}}));
    // The command block travels as the vendor request of the still-image driver.
    for (const sim::TransferRecord& r : scanner().transfers())
        if (r.op == Operation::Control) {
            // Every block uses the same setup: request type 0x40, request 4, wLength 12.
            EXPECT_EQ(r.setup, (plat::UsbSetup{0x40, 4, 0, 0, 12}));
        }
    EXPECT_EQ(transferKinds(),
              (std::vector<std::pair<Operation, Phase>>{{Operation::Control, Phase::Command},
                                                        {Operation::BulkIn, Phase::Status},
                                                        {Operation::Control, Phase::Command},
                                                        {Operation::BulkIn, Phase::Data},
                                                        {Operation::BulkIn, Phase::Status},
                                                        {Operation::Control, Phase::Command},
                                                        {Operation::BulkOut, Phase::Data},
                                                        {Operation::BulkIn, Phase::Status}}));
    // A good path cancels and resets no pipe.
    EXPECT_TRUE(pipeOperations().empty());
}

// Key 3 with 0x80/0x01 maps to 8 per the sense table. CommandInfo is expected to carry the byte
// count the failing command's data phase moved, not a value from the scanner.
TEST_F(TransferTest, CheckConditionFetchesTheSenseAndKeepsTheMovedCount) {
    answers().checkOn({.operation = 0xA8,
                       .dataType = 0xA0,
                       .sense = {.key = 3,
                                 .asc = 0x80,
                                 .ascq = 0x01,
                                 .information = 0x01020304,
                                 .vendor1 = 0xABCDEF,
                                 .vendor2 = 0x123456,
                                 .vendor3 = 0x89ABCDEF,
                                 .blockSize = 4096}});
    BYTE status = 0;
    EXPECT_FALSE(rudizor_.ReadLampStatusNew(&status));
    EXPECT_EQ(rudizor_.m_nLastError, 8);
    // Status byte 2 is the check condition, kept for later inspection.
    EXPECT_EQ(rudizor_.m_byLastStatus, 2);
    // Exactly one automatic sense follows the failing read.
    EXPECT_EQ(commands(), (std::vector<WireCommand>{{kLampRead, {}}, {kAutoSense, {}}}));
    const RudizorSenseData& s = rudizor_.m_SenseData;
    EXPECT_EQ(s.ErrorCode, 0x70);
    EXPECT_EQ(s.SenseKey, 3);
    EXPECT_EQ(s.ASC, 0x80);
    EXPECT_EQ(s.ASCQ, 0x01);
    EXPECT_EQ(DWORD{s.InfoBytes}, 0x01020304u);
    EXPECT_EQ(DWORD{s.CommandInfo}, 5u);  // the lamp status data phase moved 5 bytes
    EXPECT_EQ(s.vendorValue1(), 0xABCDEFu);
    EXPECT_EQ(s.vendorValue2(), 0x123456u);
    EXPECT_EQ(DWORD{s.Vendor3}, 0x89ABCDEFu);
    EXPECT_EQ(DWORD{s.ASByte}, 4096u);
    const auto texts = logger_.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"Received a check condition status byte."), texts.end());
    EXPECT_NE(
        std::find(texts.begin(), texts.end(), u"Calling GetLastError(): An item is jammed in the scanner."),
        texts.end());

    // The sense was reported once: the next command is good again and nothing asks for sense.
    clearWire();
    EXPECT_TRUE(rudizor_.ReadLampStatusNew(&status));
    // Only the read itself goes out, with no sense request after it.
    EXPECT_EQ(commands().size(), 1u);
}

// Key 6 maps to 0, the same code as success and "OK", so a caller can only tell this failure apart
// by the false return or GetFailureCode.
TEST_F(TransferTest, UnitAttentionFailsWithCodeZeroAndTheFailureCodeIsOne) {
    answers().checkOn({.sense = {.key = 6, .asc = 0x12, .ascq = 0x34}});
    EXPECT_FALSE(rudizor_.ReleaseUnitNew(0));
    EXPECT_EQ(rudizor_.m_nLastError, 0);
    EXPECT_EQ(rudizor_.GetFailureCode(), 1);
}

// The simulated lamp reply is 5 bytes although 64 were offered. The read still succeeds, and
// m_dwLastDataCount records the 5 that came.
TEST_F(TransferTest, ShortDataPhaseSucceedsWithWhatCame) {
    std::vector<BYTE> buffer(64, 0xEE);
    EXPECT_TRUE(rudizor_.ReadNew(0xA0, buffer.data(), static_cast<DWORD>(buffer.size())));
    EXPECT_EQ(rudizor_.m_dwLastDataCount, 5u);
    EXPECT_EQ(buffer[4], 1);
    const auto texts = logger_.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"Actual bytes transferred = 5"), texts.end());
}

// The pipe of the failed side is cancelled and reset first, then the other one. A failed read
// starts with pipe 1 and a failed write with pipe 2. A zero-length read yields code 1, and a
// stalled write yields 0x8000.
TEST_F(TransferTest, FailedDataPhasesCancelAndResetBothPipesFailingSideFirst) {
    {
        SCOPED_TRACE("zero-length read");
        scanner().injectFault({.op = Operation::BulkIn, .phase = Phase::Data, .fault = Fault::ZeroLength});
        BYTE status = 0;
        EXPECT_FALSE(rudizor_.ReadLampStatusNew(&status));
        EXPECT_EQ(rudizor_.m_nLastError, 1);
        EXPECT_THAT(pipeOperations(),
                    ElementsAre(u"Executing Cancel IO on Pipe 1", u"Executing Reset on Pipe 1",
                                u"Executing Cancel IO on Pipe 2", u"Executing Reset on Pipe 2"));
        const auto kinds = transferKinds();
        // After a failed data phase the status phase is skipped entirely.
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), std::pair{Operation::BulkIn, Phase::Status}), 0);
    }
    logger_.clear();
    {
        SCOPED_TRACE("write stalled");
        scanner().injectFault({.op = Operation::BulkOut, .phase = Phase::Data, .fault = Fault::Stall});
        EXPECT_FALSE(rudizor_.SendPaperMoveNew(1));
        EXPECT_EQ(rudizor_.m_nLastError, 0x8000);
        EXPECT_THAT(pipeOperations(),
                    ElementsAre(u"Executing Cancel IO on Pipe 2", u"Executing Reset on Pipe 2",
                                u"Executing Cancel IO on Pipe 1", u"Executing Reset on Pipe 1"));
    }
}

// A status phase that returns 2 bytes counts as a read failure, so the read pipe is handled first
// and the code is 1.
TEST_F(TransferTest, ShortStatusFailsAndResetsReadPipeFirst) {
    scanner().injectFault(
        {.op = Operation::BulkIn, .phase = Phase::Status, .fault = Fault::ShortRead, .bytes = 2});
    EXPECT_FALSE(rudizor_.ReserveUnitNew(0));
    EXPECT_EQ(rudizor_.m_nLastError, 1);
    EXPECT_THAT(pipeOperations(),
                ElementsAre(u"Executing Cancel IO on Pipe 1", u"Executing Reset on Pipe 1",
                            u"Executing Cancel IO on Pipe 2", u"Executing Reset on Pipe 2"));
    const auto texts = logger_.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"Detected Read Status Phase failure"), texts.end());
}

// The setup leaves status byte 2 behind. A timeout in any phase must still map to 0x8001 and must
// not be taken for a new check condition, so no automatic sense block may appear.
TEST_F(TransferTest, TimeOutInEveryPhaseGives8001AndNoSpuriousSense) {
    struct Case {
        const char* name;
        Operation op;
        Phase phase;
    };
    const Case cases[] = {{"command", Operation::Control, Phase::Command},
                          {"data", Operation::BulkIn, Phase::Data},
                          {"status", Operation::BulkIn, Phase::Status}};
    // A check condition first, so a stale status byte 2 is left behind.
    answers().checkOn({.operation = 0xE6, .sense = {.key = 2}});
    EXPECT_FALSE(rudizor_.ReserveUnitNew(0));
    // Lowered from the fixture's 2000 before the timeout cases.
    rudizor_.m_dwTimeout = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearWire();
        scanner().injectFault({.op = c.op, .phase = c.phase, .fault = Fault::TimeOut});
        BYTE status = 0;
        EXPECT_FALSE(rudizor_.ReadLampStatusNew(&status));
        EXPECT_EQ(rudizor_.m_nLastError, 0x8001);
        for (const WireCommand& w : commands())
            EXPECT_NE(w.cdb, kAutoSense);
    }
}

// The disconnect is seen at both layers: the USB device keeps its own error value, and the command
// layer reports 0x8000.
TEST_F(TransferTest, DisconnectGives8000) {
    scanner().injectFault({.op = Operation::BulkOut, .phase = Phase::Data, .fault = Fault::Disconnect});
    EXPECT_FALSE(rudizor_.SendLEDNumNew(2));
    EXPECT_EQ(device_.m_dwLastError, 1167u);
    EXPECT_EQ(rudizor_.m_nLastError, 0x8000);
}

// ResetFWNew has no data phase. The log line shows the direction flag being corrected, the block
// still goes out, and the simulated firmware counts one reset.
TEST_F(TransferTest, NoDataDirectionIsCorrected) {
    EXPECT_TRUE(rudizor_.ResetFWNew());
    EXPECT_EQ(commands(), (std::vector<WireCommand>{{{0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}}}));
    const auto texts = logger_.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        u"Detected no data condition and incorrect direction flag, correcting"),
              texts.end());
    EXPECT_EQ(answers().received().firmwareResets, 1u);
}

// notReady is how many not-ready answers precede ready. With 100, the wait gives up after 10 tests
// with 3, which is the key-2 default in the sense table. With 2 it takes 3 tests and returns 0,
// and with 0 a single test. The caller's timeout is restored afterwards.
TEST_F(TransferTest, WaitForUnitReadyCountsItsTests) {
    struct Case {
        std::uint32_t notReady;
        int result;
        std::size_t tests;
    };
    const Case cases[] = {{100, 3, 10}, {2, 0, 3}, {0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notReady);
        answers().notReady(c.notReady);
        clearWire();
        rudizor_.m_dwTimeout = 4321;
        EXPECT_EQ(rudizor_.WaitForUnitReady(), c.result);
        EXPECT_EQ(rudizor_.m_dwTimeout, 4321u);
        const auto wire = commands();
        EXPECT_EQ(wire.size(), c.tests);
        for (const WireCommand& w : wire)
            EXPECT_EQ(w.cdb, (Bytes{0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2C, 0x01}));
    }
}

// With a cached record, AttachDevice copies it byte for byte and sends nothing. With nullptr it
// sends a unit-ready test, an inquiry of 5 bytes, and then an inquiry sized to the model's full
// reply.
TEST_F(TransferTest, AttachUsesTheCacheOrAsksTheDevice) {
    CRudizorInterface fresh;
    fresh.m_bNewProtocol = true;
    RudizorInq cached{};
    cached.ProductQualifier = 6;
    cached.AbilityEx8 = 0x5A;
    EXPECT_TRUE(fresh.AttachDevice(&device_, &cached, 1000));
    EXPECT_EQ(std::memcmp(&fresh.m_Inquiry, &cached, sizeof cached), 0);
    EXPECT_TRUE(commands().empty());

    EXPECT_TRUE(fresh.AttachDevice(&device_, nullptr, 1000));
    EXPECT_EQ(fresh.m_Inquiry.ProductQualifier, 6);
    EXPECT_EQ(std::string(fresh.m_Inquiry.ProductReversion, 4), "1.07");
    const auto wire = commands();
    ASSERT_EQ(wire.size(), 3u);
    EXPECT_EQ(wire[0].cdb, (Bytes{0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2C, 0x01}));
    EXPECT_EQ(wire[1].cdb, (Bytes{0xE2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0}));
    EXPECT_EQ(wire[2].cdb[10], sim::inquiryReply(answers().model().inquiry).size());

    // A device whose answer does not name the scanner is asked once more, then refused.
    answers().update([](sim::Model& m) { m.inquiry.qualifier = 3; });
    // The refused attach puts four blocks on the wire, which accounts for the second attempt.
    clearWire();
    EXPECT_FALSE(fresh.AttachDevice(&device_, nullptr, 0));
    EXPECT_EQ(commands().size(), 4u);
}

// Releasing control 1 sends two release blocks, 1 then 2. Releasing control 0 sends one. Once the
// layer is set to a CSCSIDevice, ReleaseUnitNew fails without any USB traffic. SetDevice returns
// false for the second argument 2.
TEST_F(TransferTest, ReleaseOfControlOneReleasesTwiceAndSCSIDeviceSendsNothing) {
    EXPECT_TRUE(rudizor_.DoReleaseUnit(1));
    EXPECT_TRUE(rudizor_.DoReleaseUnit(0));
    EXPECT_EQ(answers().received().releaseControls, (std::vector<std::uint8_t>{1, 2, 0}));
    CSCSIDevice scsi;
    EXPECT_TRUE(rudizor_.SetDevice(&scsi, 1));
    clearWire();
    EXPECT_FALSE(rudizor_.ReleaseUnitNew(0));
    EXPECT_TRUE(commands().empty());
    EXPECT_FALSE(rudizor_.SetDevice(&device_, 2));
}

// Only the data sub-logger is enabled. The dump before the command shows ten block bytes and an
// ellipsis, and the dump after it adds the 5 received data bytes.
TEST_F(TransferTest, DumpsBeforeAndAfterACommand) {
    logger_.setLevel(u"Rudizor Device", 0);
    logger_.setLevel(u"Rudizor Device.Data", 4);
    logger_.clear();
    BYTE status = 0;
    EXPECT_TRUE(rudizor_.ReadLampStatusNew(&status));
    const auto texts = logger_.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        u"Before Sending Command:\n(Read Data)\nCmd [12]: "
                        u"0xA8,0x00,0x00,0x00,0xA0,0x00,0x00,0x00,0x00,0x00 (...)\n"),
              texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        u"After Sending Command:\n(Read Data)\nCmd [12]: "
                        u"0xA8,0x00,0x00,0x00,0xA0,0x00,0x00,0x00,0x00,0x00 (...)\nData [5]: "
                        u"0x00,0x00,0x00,0x01,0x01"),
              texts.end());
}

}  // namespace
