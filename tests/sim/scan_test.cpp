// The simulated scanner scanning, seen through its command blocks: the READ sequence of simplex and
// duplex sheets in each transfer mode, the conditions that end strips, images and jobs, and the faults.
#include <gtest/gtest.h>
#include "tests/sim/scan_host.h"

namespace {

using kdx::testing::Answer;
using kdx::testing::Bytes;
using kdx::testing::ScanHost;
using kdx::testing::WindowValues;

// Additional sense qualifiers the READ replies carry: image end, a side ended as blank, strip end.
constexpr std::uint8_t kEndOfImage = 0x04, kBlank = 0x21, kEndOfStrip = 0x22;

class ScanTest : public ::testing::Test {
  protected:
    // Pulls a sheet in and reads it in chunks until `images` images ended.
    std::vector<Answer> scanSheet(std::uint32_t chunk, int images) {
        // Reserve pulls a sheet in; release finishes it. Both must succeed for the reads in
        // between to mean anything.
        EXPECT_EQ(host_.reserve(0).status, sim::kStatusGood);
        std::vector<Answer> reads;
        // A blank side counts as an ended image. The read cap keeps a faulty device from looping
        // the test forever.
        for (int ended = 0; ended < images && reads.size() < 10000;) {
            reads.push_back(host_.read(0, chunk));
            const std::uint8_t q = reads.back().ascq();
            if (q == kEndOfImage || q == kBlank) ++ended;
        }
        EXPECT_EQ(host_.release(0).status, sim::kStatusGood);
        return reads;
    }
    static Bytes joined(const std::vector<Answer>& reads) {
        Bytes all;
        for (const Answer& a : reads)
            all.insert(all.end(), a.data.begin(), a.data.end());
        return all;
    }

    // device_ is declared before host_, so it already exists when host_ is built with a reference
    // to it.
    sim::KdxCommandSet device_;
    ScanHost host_{device_};
};

TEST_F(ScanTest, SimplexJobsDeliverWholeImagesAndCountTheSheets) {
    struct Case {
        const char* name;
        std::uint32_t mode, bytesPerLine, pixels;
    };
    const Case cases[] = {{"colour", 128, 900, 300}, {"gray", 16, 300, 300}, {"line art", 1, 40, 320}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two simplex sheets for each case; the previous case emptied the feeder.
        device_.paper([](sim::PaperStack& p) { p.load(sim::Feed::Adf, false, 2); });
        const sim::Nvram before = device_.model().nvram;
        // 150 lines read in 40-line chunks gives 40, 40, 40 and 30. Line art packs 8 pixels a
        // byte, so 40 bytes are 320 pixels; colour takes 3 bytes a pixel.
        ASSERT_EQ(host_.setWindow({.bytesPerLine = c.bytesPerLine, .lines = 150, .mode = c.mode}).status, 0);
        for (int sheet = 0; sheet < 2; ++sheet) {
            EXPECT_EQ(host_.mediaStatus(), 1);
            const std::vector<Answer> reads = scanSheet(c.bytesPerLine * 40, 1);
            ASSERT_EQ(reads.size(), 4u);  // 40, 40, 40 and the last 30 lines
            for (std::size_t i = 0; i < 3; ++i) {
                EXPECT_EQ(reads[i].status, sim::kStatusGood);
                EXPECT_EQ(reads[i].data.size(), c.bytesPerLine * 40);
            }
            const Answer& last = reads[3];
            EXPECT_EQ(last.data.size(), c.bytesPerLine * 30);
            EXPECT_EQ(last.key(), 0x20);  // a short read, no error
            EXPECT_EQ(last.asc(), 0x80);
            EXPECT_EQ(last.ascq(), kEndOfImage);
            // information holds the byte count of the short read: 30 lines × bytesPerLine.
            EXPECT_EQ(last.information(), c.bytesPerLine * 30);
            EXPECT_EQ(last.value1(), c.pixels);
            EXPECT_EQ(last.value2(), 150u);
        }
        EXPECT_EQ(host_.mediaStatus(), 0);
        EXPECT_EQ(host_.currentCondition()[5], 0);  // an empty feeder is no error of the media check
        const Answer empty = host_.reserve(0);      // feeder empty: not ready, no documents
        EXPECT_EQ(std::vector<int>({empty.key(), empty.asc(), empty.ascq()}),
                  std::vector<int>({2, 0x80, 0x03}));
        const sim::Nvram after = device_.model().nvram;
        EXPECT_EQ(after.adfSimplexScans, before.adfSimplexScans + 2);
        EXPECT_EQ(after.adfDuplexScans, before.adfDuplexScans);
        // Both sheets count as simplex scans and turn the roller twice; the duplex count stays.
        EXPECT_EQ(after.rollerCount, before.rollerCount + 2);
    }
}

// What one READ brought: the side it belongs to (known from the transfer mode), its lines and the
// condition it ended with.
struct Step {
    int side;
    std::uint32_t lines;
    std::uint8_t ascq;
    std::uint32_t reported;  // lines reported with the condition
};

TEST_F(ScanTest, DuplexSheetsComeInTheOrderOfEachTransferMode) {
    constexpr std::uint32_t kBpl = 300, kChunk = 30 * kBpl;
    struct Case {
        const char* name;
        std::uint8_t mode;
        std::vector<Step> steps;  // side -1: the block-interleaved image of both sides
    };
    // A duplex window of 200 lines gives each side 100, read in 30-line chunks. The alternating
    // modes split each side as 30, 30, 30, 10. Mode 3 mixes both sides into 200 lines, read as 6 ×
    // 30 + 20 with a single end. Strips of 64 lines give 30 + 30 + 4, then later 30 + 6 for the
    // remaining 36.
    const Case cases[] = {
        {"alternate reads",
         0,
         {{0, 30, 0, 0},
          {1, 30, 0, 0},
          {0, 30, 0, 0},
          {1, 30, 0, 0},
          {0, 30, 0, 0},
          {1, 30, 0, 0},
          {0, 10, kEndOfImage, 100},
          {1, 10, kEndOfImage, 100}}},
        {"side after side",
         5,
         {{0, 30, 0, 0},
          {0, 30, 0, 0},
          {0, 30, 0, 0},
          {0, 10, kEndOfImage, 100},
          {1, 30, 0, 0},
          {1, 30, 0, 0},
          {1, 30, 0, 0},
          {1, 10, kEndOfImage, 100}}},
        {"blocks of 16 lines",
         3,
         {{-1, 30, 0, 0},
          {-1, 30, 0, 0},
          {-1, 30, 0, 0},
          {-1, 30, 0, 0},
          {-1, 30, 0, 0},
          {-1, 30, 0, 0},
          {-1, 20, kEndOfImage, 200}}},
        {"alternate strips of 64 lines",
         6,
         {{0, 30, 0, 0},
          {0, 30, 0, 0},
          {0, 4, kEndOfStrip, 64},
          {1, 30, 0, 0},
          {1, 30, 0, 0},
          {1, 4, kEndOfStrip, 64},
          {0, 30, 0, 0},
          {0, 6, kEndOfImage, 36},
          {1, 30, 0, 0},
          {1, 6, kEndOfImage, 36}}},
    };
    device_.update([](sim::Model& m) {
        m.scan.prerendered = true;  // every sheet shows page 1: the one-sided scans are the reference
        m.scan.stripLines = 64;
        // Mode 3 interleaves blocks of 16 lines, matching the expected interleaving built below.
        m.duplexTransferValue = 16;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device_.update([&](sim::Model& m) { m.duplexTransferMode = c.mode; });
        // Three sheets: one each for the front-only and back-only reference scans, and one for the
        // duplex scan.
        device_.paper([](sim::PaperStack& p) { p.load(sim::Feed::Adf, true, 3); });
        Bytes reference[2];
        for (int side = 0; side < 2; ++side) {
            // Source 1 reads the front only and 5 the back only, 100 lines each.
            host_.setWindow({.bytesPerLine = kBpl, .lines = 100, .source = std::uint16_t(side ? 5 : 1)});
            reference[side] = joined(scanSheet(kChunk, 1));
            ASSERT_EQ(reference[side].size(), 100 * kBpl);
        }
        // The two sides must differ, or swapped sides would go unnoticed.
        ASSERT_NE(reference[0], reference[1]);
        const sim::Nvram before = device_.model().nvram;
        host_.setWindow({.bytesPerLine = kBpl, .lines = 200, .source = 4});
        // Mode 3 delivers one merged image, so it ends once; the other modes end once per side.
        const std::vector<Answer> reads = scanSheet(kChunk, c.mode == 3 ? 1 : 2);
        ASSERT_EQ(reads.size(), c.steps.size());
        Bytes sides[2], merged;
        for (std::size_t i = 0; i < reads.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& s = c.steps[i];
            EXPECT_EQ(reads[i].data.size(), s.lines * kBpl);
            EXPECT_EQ(reads[i].ascq(), s.ascq);
            EXPECT_EQ(reads[i].value2(), s.reported);
            Bytes& to = s.side < 0 ? merged : sides[s.side];
            to.insert(to.end(), reads[i].data.begin(), reads[i].data.end());
        }
        if (c.mode == 3) {
            Bytes expected;  // 16 front lines, 16 back lines, ..., to the end of both
            // Takes 16 lines from the front, then 16 from the back, clipped at each side's end,
            // until all 100 lines are used.
            for (std::size_t at = 0; at < 100 * kBpl; at += 16 * kBpl)
                for (const Bytes& side : reference)
                    expected.insert(expected.end(), side.begin() + at,
                                    side.begin() + std::min(at + 16 * kBpl, side.size()));
            EXPECT_EQ(merged, expected);
        } else {
            EXPECT_EQ(sides[0], reference[0]);
            EXPECT_EQ(sides[1], reference[1]);
        }
        EXPECT_EQ(device_.model().nvram.adfDuplexScans, before.adfDuplexScans + 1);
    }
}

TEST_F(ScanTest, JamsAndMultiFeedsShowWhereTheSheetIsStuck) {
    struct Case {
        const char* name;
        sim::SheetFault fault;
        bool atRelease;
        std::uint8_t ascq;
        std::size_t left;  // sheets in the feeder afterwards
    };
    const Case cases[] = {{"jam as sheet 2 is pulled in", sim::SheetFault::Jam, false, 0x01, 1},
                          {"sheet 2 jams on its way out", sim::SheetFault::JamAtExit, true, 0x01, 1},
                          {"sheets 2 and 3 fed together", sim::SheetFault::MultiFeed, false, 0x05, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device_.paper([&](sim::PaperStack& p) {
            // Earlier cases leave sheets behind, so the feeder is emptied before loading three.
            p.clear();
            p.load(sim::Feed::Adf, true, 3);
            p.setFault(2, c.fault);
        });
        device_.update([](sim::Model& m) { m.duplexTransferMode = 5; });
        const sim::Nvram before = device_.model().nvram;
        host_.setWindow({.lines = 200, .source = 4});
        // Sheet 1 is read side after side: 200 lines of the default 300 bytes in all.
        EXPECT_EQ(joined(scanSheet(30000, 2)).size(), 200u * 300);  // sheet 1 whole
        EXPECT_EQ(host_.mediaStatus(), 1);
        // Reserve pulls in sheet 2. A jam on intake or a multi-feed fails here; a jam at the exit
        // fails only at release, after both sides were read.
        const Answer reserve = host_.reserve(0);
        if (c.atRelease) {
            ASSERT_EQ(reserve.status, sim::kStatusGood);
            EXPECT_EQ(host_.read(0, 30000).ascq(), kEndOfImage);
            EXPECT_EQ(host_.read(0, 30000).ascq(), kEndOfImage);
        }
        const Answer failed = c.atRelease ? host_.release(0) : reserve;
        EXPECT_EQ(std::vector<int>({failed.key(), failed.asc(), failed.ascq()}),
                  std::vector<int>({3, 0x80, c.ascq}));
        std::size_t left = 0;
        device_.paper([&](sim::PaperStack& p) { left = p.size(); });
        EXPECT_EQ(left, c.left);
        const sim::Nvram after = device_.model().nvram;
        // A multi-feed counts only as a multi-feed; both jam kinds add one jam. The multi-feed
        // also takes sheet 3 out, which leaves the feeder empty.
        EXPECT_EQ(after.jamCount, before.jamCount + (c.fault == sim::SheetFault::MultiFeed ? 0 : 1));
        EXPECT_EQ(after.multifeedCount,
                  before.multifeedCount + (c.fault == sim::SheetFault::MultiFeed ? 1 : 0));
    }
}

TEST_F(ScanTest, AWhiteSideEndsAsABlankPageOnlyWithDetectionOn) {
    // White is all ones in every mode: black is zero, line art included, as the driver describes the data.
    struct Case {
        const char* name;
        std::uint32_t mode, bytesPerLine;
    };
    for (const Case& c : {Case{"gray", 16, 300}, Case{"line art", 1, 40}})
        for (const bool detection : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (detection ? " with detection" : ""));
            device_.paper([](sim::PaperStack& p) {
                p.load(sim::Feed::Adf, false, 1);  // printed on the front only
            });
            // A threshold of 0 turns blank-page detection off; 26 turns it on.
            host_.sendImageProcessing(detection ? 26 : 0, 0);
            // Each side has 100 lines; gray 100 × 300 = 30000 bytes, so each 30000-byte chunk
            // holds one side whole.
            host_.setWindow({.bytesPerLine = c.bytesPerLine, .lines = 200, .mode = c.mode, .source = 4});
            device_.update([](sim::Model& m) { m.duplexTransferMode = 5; });
            const std::vector<Answer> reads = scanSheet(30000, 2);
            ASSERT_EQ(reads.size(), 2u);
            EXPECT_EQ(reads[0].ascq(), kEndOfImage);
            EXPECT_EQ(reads[1].ascq(), detection ? kBlank : kEndOfImage);
            EXPECT_EQ(reads[1].data, Bytes(100 * c.bytesPerLine, 0xFF));  // the white back is still sent
        }
}

// With crop on, lines shrink to the 240-byte crop width. The width is known only after a side's
// first line has been read.
TEST_F(ScanTest, AutoCropReportsTheWidthAfterTheFirstLineAndKeepsTheSide) {
    device_.update([](sim::Model& m) {
        m.scan.prerendered = true;
        m.scan.cropPixels = 240;
        m.duplexTransferMode = 0;
    });
    device_.paper([](sim::PaperStack& p) { p.load(sim::Feed::Adf, true, 2); });
    host_.sendImageProcessing(0, 1);
    host_.setWindow({.lines = 100, .source = 5});
    // The back-only reference scan: 100 cropped lines of 240 bytes.
    const Bytes back = joined(scanSheet(300 * 240, 1));
    ASSERT_EQ(back.size(), 240u * 100);

    host_.setWindow({.lines = 200, .source = 4});
    ASSERT_EQ(host_.reserve(0).status, 0);
    Bytes sides[2];
    for (int side = 0; side < 2;
         ++side) {  // as the host reads a side's first chunk: a line, the width, the rest
        const Answer first = host_.read(0, 300);
        const Bytes condition = host_.currentCondition();
        // The current-condition reply holds the cropped width at offset 33 once that first line is
        // out.
        EXPECT_EQ(sim::get32(condition, 33), 240u);
        const Answer rest = host_.read(0, 240 * 50 - 300);
        sides[side] = first.data;
        sides[side].insert(sides[side].end(), rest.data.begin(), rest.data.end());
    }
    EXPECT_EQ(sides[1], Bytes(back.begin(), back.begin() + 240 * 50));
    const Answer last = host_.read(0, 240 * 50);  // the front's second half
    EXPECT_EQ(last.ascq(), kEndOfImage);
    // The front's end of image reports the cropped width, 240, not the window's 300.
    EXPECT_EQ(last.value1(), 240u);
}

TEST_F(ScanTest, LampBackgroundAndTheEmptyFeederLine) {
    device_.warmUpLamp(1);
    // The last byte reads 2 while the lamp warms up, and 1 on the next read.
    EXPECT_EQ(host_.read(0xA0, 5).data, (Bytes{0, 0, 0, 1, 2}));  // warming up
    EXPECT_EQ(host_.read(0xA0, 5).data, (Bytes{0, 0, 0, 1, 1}));

    host_.setWindow({.lines = 100, .source = 4});
    // The background data is two window lines: 300 bytes of 0xE6, then 300 bytes of 0xDC.
    Bytes raster(600, 0xE6);
    std::fill(raster.begin() + 300, raster.end(), 0xDC);
    EXPECT_EQ(host_.read(0x9B, 600).data, raster);
    device_.update([](sim::Model& m) { m.scan.backgroundRaster = false; });
    // With backgroundRaster off, the same read is refused with key 5 and ASC 0x24.
    const Answer refused = host_.read(0x9B, 600);
    EXPECT_EQ(std::vector<int>({refused.key(), refused.asc()}), std::vector<int>({5, 0x24}));

    // A one-line window scans the empty feeder: no sheet is pulled in.
    device_.paper([](sim::PaperStack& p) { p.load(sim::Feed::FrontTray, true, 1); });
    EXPECT_EQ(host_.mediaStatus(), 0x21);  // paper, in the front tray
    // A one-line duplex window reads the background lines instead of pulling the front-tray sheet
    // in. Media status and sheetsScanned below confirm the sheet stays put.
    host_.setWindow({.lines = 1, .source = 4});
    ASSERT_EQ(host_.reserve(0).status, 0);
    EXPECT_EQ(host_.read(0, 300).data, Bytes(300, 0xE6));
    EXPECT_EQ(host_.read(0, 300).data, Bytes(300, 0xDC));
    EXPECT_EQ(host_.release(0).status, 0);
    EXPECT_EQ(host_.mediaStatus(), 0x21);
    EXPECT_EQ(device_.sheetsScanned(), 0u);
}

}  // namespace
