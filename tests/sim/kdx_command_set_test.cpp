/*
 * Drives KdxCommandSet directly with 12-byte command blocks. The 0xE3 sense request has two forms:
 * control byte 1 reads the current condition, and 0 reads the last check condition, which is
 * cleared once read. Data sends (0xAA) go through command and then dataReceived, and their headers
 * are checked before anything in the model changes. The test also round-trips the NVRAM image and
 * checks that unknown opcodes and read types are refused.
 */
#include "sim/kdx_command_set.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Pads a command's leading bytes with zeros to the 12-byte block length the set expects.
Bytes block(std::initializer_list<std::uint8_t> head) {
    Bytes b(head);
    b.resize(12, 0);
    return b;
}

// An 0xAA send block: the 16-bit data type at offset 3 and the 32-bit data length at offset 7.
Bytes send(std::uint16_t type, std::uint32_t length) {
    Bytes b = block({0xAA});
    sim::put16(b, 3, type);
    sim::put32(b, 7, length);
    return b;
}

// The two forms of the sense request: the current condition, and the last check condition once.
TEST(KdxCommandSet, SenseFormsReportCurrentAndLastCondition) {
    sim::KdxCommandSet set;
    set.notReady(1);
    set.checkOn({.operation = 0xE6, .sense = {.key = 4, .asc = 0x44, .ascq = 0x03}});
    EXPECT_EQ(set.command(block({0xE6})).status[2], sim::kStatusCheckCondition);

    const auto current = set.command(block({0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 44, 1}));
    ASSERT_EQ(current.dataIn.size(), 44u);
    EXPECT_EQ(current.dataIn[5], 2);  // not ready, whatever check came before
    // The not-ready state showed in one current-condition read; the next read gives 0 again.
    EXPECT_EQ(set.command(block({0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 44, 1})).dataIn[5], 0);

    const auto last = set.command(block({0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 44, 0}));
    EXPECT_EQ(Bytes(last.dataIn.begin() + 4, last.dataIn.begin() + 9), (Bytes{0x70, 4, 0, 0x44, 0x03}));
    EXPECT_EQ(set.command(block({0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 44, 0})).dataIn[5], 0);  // reported once
}

// Data blocks with a wrong header are refused with INVALID FIELD IN PARAMETER LIST and change nothing.
TEST(KdxCommandSet, SendHeadersAreChecked) {
    sim::KdxCommandSet set;
    const std::uint16_t before = set.model().nvram.powerOffMinutes;
    struct Case {
        const char* name;
        std::uint16_t type;
        Bytes data;
        bool accepted;
    };
    // 0x012C is 300 minutes, checked after the loop; the refused power-off case differs only in
    // header byte 2.
    const Case cases[] = {
        {"power-off minutes", 0x106, {0, 0, 0, 6, 0x01, 0x2C}, true},
        {"power-off, bad header", 0x106, {0, 0, 2, 6, 0x01, 0x2C}, false},
        {"LED, non-zero tail", 0xA4, {0, 0, 2, 12, 3, 0, 0, 0, 0, 0, 0, 1}, false},
        {"truncation, 16 bits", 0x96, {0, 0, 0x64, 0x0A, 0, 1, 0x11, 0x70, 0, 0}, true},
        {"gamma, channel 3", 0x81, {0, 0, 0, 0, 9, 0, 3, 0x10, 0xFF}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reply to the send carries the data length the set will accept; the data then goes to
        // dataReceived together with that reply's status, and the final status comes back from it.
        const auto reply = set.command(send(c.type, static_cast<std::uint32_t>(c.data.size())));
        EXPECT_EQ(reply.dataOutLength, c.data.size());
        const auto status = set.dataReceived(c.data, reply.status);
        EXPECT_EQ(status[2], c.accepted ? sim::kStatusGood : sim::kStatusCheckCondition);
        if (!c.accepted) {
            const auto sense = set.command(block({0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 44, 0})).dataIn;
            EXPECT_EQ(Bytes(sense.begin() + 5, sense.begin() + 9), (Bytes{5, 0, 0x26, 0}));
        }
    }
    // Guards the check below: if 300 were already the value, the accepted write would prove
    // nothing.
    EXPECT_NE(before, 300);
    EXPECT_EQ(set.model().nvram.powerOffMinutes, 300);
    EXPECT_EQ(set.received().headTruncation, 0x1170);
    EXPECT_FALSE(set.received().ledNumber.has_value());
}

TEST(KdxCommandSet, NvramImageRoundTripsAndUnknownCommandsAreRefused) {
    const sim::Nvram n = sim::defaultModel().nvram;
    const auto image = sim::nvramImage(n);
    EXPECT_EQ(sim::nvramImage(sim::nvramFromImage(image)), image);
    // Bytes 122 and 123 of the image hold 240, high byte first.
    EXPECT_EQ(Bytes(image.begin() + 122, image.begin() + 124), (Bytes{0, 240}));

    sim::KdxCommandSet set;
    EXPECT_EQ(set.command(block({0x12})).status[2], sim::kStatusCheckCondition);
    // Byte 7 of the last sense is the additional sense code, 0x20 here, the SCSI code for an
    // unknown operation code.
    EXPECT_EQ(set.command(block({0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 44, 0})).dataIn[7], 0x20);
    Bytes read = block({0xA8});
    sim::put16(read, 3, 0x77);
    sim::put32(read, 7, 4);
    // A read (0xA8) of data type 0x77 is refused the same way as the unknown opcode.
    EXPECT_EQ(set.command(read).status[2], sim::kStatusCheckCondition);
}

}  // namespace
