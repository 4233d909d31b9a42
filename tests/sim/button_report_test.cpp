/*
 * Checks that buttonReport builds fixed-length packets from a press kind, up to five button
 * numbers and a function. It also checks the daemon's text verbs. "button" queues such a packet,
 * and the next interrupt-in read on the simulated scanner returns it. "indicator" sets byte 6 of
 * the model's button status, and only to a value from 1 to 9.
 */
#include "sim/button_report.h"

#include <gtest/gtest.h>
#include "sim/daemon_host.h"
#include "tests/testing/temp_prefix.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Pads the given leading bytes with zeros to kButtonReportSize, so each expectation names only the
// bytes that matter.
Bytes report(std::initializer_list<std::uint8_t> head) {
    Bytes b(head);
    b.resize(sim::kButtonReportSize, 0);
    return b;
}

TEST(ButtonReport, PacketsFollowTheReportLayout) {
    using sim::Press;
    using sim::ScanButton;
    // Byte 0 is 0x80 plus the count of numbers, plus 0x40 for a long press: one number gives 0x81
    // or 0xC1, seven are cut to five and give 0x85. Bytes 1 to 5 hold the numbers (Simplex is 2,
    // Duplex 3) and byte 6 the function.
    EXPECT_EQ(sim::buttonReport(Press::Short, ScanButton::Simplex, 1), report({0x81, 2, 0, 0, 0, 0, 1}));
    EXPECT_EQ(sim::buttonReport(Press::Long, ScanButton::Duplex, 9), report({0xC1, 3, 0, 0, 0, 0, 9}));
    EXPECT_EQ(sim::buttonReport(Press::Short, {2, 3}, 5), report({0x82, 2, 3, 0, 0, 0, 5}));
    // Button numbers never overwrite the function byte.
    EXPECT_EQ(sim::buttonReport(Press::Short, {1, 2, 3, 4, 5, 6, 7}, 4), report({0x85, 1, 2, 3, 4, 5, 4}));
}

// The daemon's verb queues a report for the next interrupt read.
TEST(ButtonReport, TheDaemonQueuesAReportForTheNextInterruptRead) {
    kdx::testing::TempPrefix prefix;
    sim::DaemonHost daemon(sim::Identity{});
    EXPECT_EQ(daemon.command("button long 3 7"), "ok");
    EXPECT_EQ(daemon.command("button press 3"), "error button takes short|long <number> [function]");
    // 256 does not fit a byte, so the verb is refused with the same usage text as an unknown press
    // kind.
    EXPECT_EQ(daemon.command("button short 256"), "error button takes short|long <number> [function]");

    sim::SimScanner& scanner = daemon.scanner();
    ASSERT_EQ(scanner.open(1), plat::UsbStatus::Completed);
    plat::UsbTransfer read;
    read.pipe = plat::UsbPipe::InterruptIn;
    read.inLength = 16;
    Bytes delivered;
    // The expectation below relies on the completion having run before submit returns.
    scanner.submit(1, 1, read, [&](plat::UsbResult result) { delivered = result.in; });
    EXPECT_EQ(delivered, sim::buttonReport(sim::Press::Long, {3}, 7));
    scanner.close(1);
}

// The function a person sets on the device is what the button status record reports.
TEST(ButtonReport, TheDaemonSetsTheFunctionTheIndicatorShows) {
    kdx::testing::TempPrefix prefix;
    sim::DaemonHost daemon(sim::Identity{});
    EXPECT_EQ(daemon.command("indicator 5"), "ok");
    EXPECT_EQ(daemon.commandSet().model().buttonStatus[6], 5);
    EXPECT_EQ(daemon.command("indicator 9"), "ok");
    EXPECT_EQ(daemon.commandSet().model().buttonStatus[6], 9);
    for (const char* bad : {"indicator 0", "indicator 10", "indicator", "indicator five"})
        EXPECT_EQ(daemon.command(bad), "error indicator takes a function 1 to 9") << bad;
    EXPECT_EQ(daemon.commandSet().model().buttonStatus[6], 9);
}

}  // namespace
