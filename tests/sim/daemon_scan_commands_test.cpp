// The daemon's scanning commands: they load and mark the paper and shape how the KDX scans.
#include <gtest/gtest.h>
#include "sim/daemon_host.h"
#include "tests/sim/scan_host.h"
#include "tests/testing/temp_prefix.h"

namespace {

TEST(DaemonScanCommands, LoadMarkAndShapeTheScan) {
    kdx::testing::TempPrefix prefix;
    sim::DaemonHost host(sim::Identity{});
    struct Case {
        const char* line;
        const char* answer;
    };
    const Case cases[] = {
        {"paper adf duplex 3", "ok"},
        {"paper front simplex 1", "ok"},
        {"jam 2", "ok"},
        {"blank 4 back", "ok"},
        {"jam 9", "error jam takes the number of a sheet in the feeder"},
        {"paper sideways duplex 1", "error paper takes <adf|front|rear> <simplex|duplex> <count>, or clear"},
        {"transfer-mode 6 32", "ok"},
        {"jpeg-files off", "ok"},
        {"background maybe", "error background takes on or off"},
        {"scanner laser", "error scanner takes kdx or script"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host.command(c.line), c.answer) << c.line;

    const sim::Model model = host.commandSet().model();
    EXPECT_EQ(model.duplexTransferMode, 6);
    EXPECT_EQ(model.duplexTransferValue, 32);
    EXPECT_EQ(model.inquiry.extraAbilities & 1, 0);
    std::vector<sim::Sheet> sheets;
    host.commandSet().paper([&](sim::PaperStack& p) {
        while (auto s = p.take())
            sheets.push_back(*s);
    });
    ASSERT_EQ(sheets.size(), 4u);
    EXPECT_EQ(sheets[1].fault, sim::SheetFault::Jam);
    EXPECT_EQ(sheets[3].feed, sim::Feed::FrontTray);
    EXPECT_FALSE(sheets[3].printedBack);
    EXPECT_TRUE(sheets[3].blank[1]);
    EXPECT_TRUE(sheets[0].printedBack);
}

}  // namespace

namespace {

// One transfer on the daemon's scanner; the bytes it brought.
std::vector<std::uint8_t> Transfer(sim::SimScanner& scanner, plat::UsbPipe pipe,
                                   std::vector<std::uint8_t> out, std::uint32_t inLength = 0) {
    static std::uint64_t id = 0;
    plat::UsbTransfer t;
    t.pipe = pipe;
    t.out = std::move(out);
    t.inLength = inLength;
    std::vector<std::uint8_t> in;
    scanner.submit(1, ++id, t, [&](plat::UsbResult result) { in = result.in.toVector(); });
    return in;
}

TEST(DaemonScanCommands, TheFamilyVerbChoosesTheKdxsFramingAndKeepsItsPaper) {
    kdx::testing::TempPrefix prefix;
    sim::DaemonHost host(sim::Identity{});
    EXPECT_EQ(host.command("family laser"), "error family takes kdx or classic");
    EXPECT_EQ(host.command("family classic"), "ok");
    EXPECT_EQ(host.command("paper adf simplex 1"), "ok");  // loading paper keeps the family
    sim::SimScanner& scanner = host.scanner();
    ASSERT_EQ(scanner.open(1), plat::UsbStatus::Completed);
    // MEDIA CHECK as a classic block on bulk out: the status byte of the paper, then the status byte alone.
    Transfer(scanner, plat::UsbPipe::BulkOut, {0x08, 0, 0, 0, 1, 0, 0, 0, 0, 0});
    EXPECT_EQ(Transfer(scanner, plat::UsbPipe::BulkIn, {}, 1), (std::vector<std::uint8_t>{0x01}));
    EXPECT_EQ(Transfer(scanner, plat::UsbPipe::BulkIn, {}, 3), (std::vector<std::uint8_t>{0x00}));
    host.commandSet().paper([](sim::PaperStack& p) { p.clear(); });
    Transfer(scanner, plat::UsbPipe::BulkOut, {0x08, 0, 0, 0, 1, 0, 0, 0, 0, 0});
    EXPECT_EQ(Transfer(scanner, plat::UsbPipe::BulkIn, {}, 1), (std::vector<std::uint8_t>{0x00}));
    EXPECT_EQ(Transfer(scanner, plat::UsbPipe::BulkIn, {}, 3), (std::vector<std::uint8_t>{0x00}));
    scanner.close(1);
}

}  // namespace

namespace {

// What the host wrote into the NVRAM is what a test reads back: the default counters and times, then
// the ones a change left.
TEST(DaemonNvram, AnswersTheCountersAndTimesTheHostLeft) {
    kdx::testing::TempPrefix prefix;
    sim::DaemonHost host(sim::Identity{});
    EXPECT_EQ(
        host.command("nvram"),
        "ok pad=1234 simplex=56789 duplex=4321 flatbed=0 roller=61234 multifeed=17 jam=9 sleep=15 off=240");
    host.commandSet().update([](sim::Model& m) {
        m.nvram.jamCount = 0;
        m.nvram.flatbedScans = 61110;
        m.nvram.powerOffMinutes = 60;
    });
    EXPECT_EQ(host.command("nvram"),
              "ok pad=1234 simplex=56789 duplex=4321 flatbed=61110 roller=61234 multifeed=17 jam=0 sleep=15 "
              "off=60");
}

}  // namespace
