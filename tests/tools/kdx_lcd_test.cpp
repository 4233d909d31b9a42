/*
 * Tests the LCD tool's two commands. render draws markup text into a PNG, and frames stacks the
 * raw LCD frames of a file into one PNG. writeFrames builds input files by rendering one word with
 * the scanner's LCD renderer and repeating its bitmap, optionally followed by stray bytes, and
 * pngSize reads the image size back from the PNG header. The failure tests check the exact
 * messages and exit codes for ragged, empty, malformed, missing and non-regular inputs and for bad
 * usage, and check that no output file is left behind.
 */
#include "tools/kdx-lcd/lcd_command.h"

#include <gtest/gtest.h>
#include <fstream>
#include <string>
#include <vector>
#include "hal/scanner/lcd_frame_bitmap.h"
#include "hal/scanner/render_lcd.h"
#include "tests/testing/read_file.h"
#include "tests/testing/temp_prefix.h"
#include "tests/testing/tool_run.h"

namespace {

using kdx::testing::readFile;
using kdx::testing::ToolRun;

ToolRun RunKdxLcd(std::vector<std::string> args) {
    return kdx::testing::runTool(runKdxLcd, args);
}

// The PNG's width and height from its header.
std::pair<unsigned, unsigned> pngSize(const std::string& png) {
    // Reads four bytes at offset i as a big-endian unsigned value; in a PNG the IHDR width sits at
    // byte 16 and the height at byte 20.
    auto at = [&](std::size_t i) {
        unsigned v = 0;
        for (std::size_t k = 0; k < 4; ++k)
            v = v << 8 | static_cast<unsigned char>(png[i + k]);
        return v;
    };
    // Bytes 1 to 3 of a PNG signature spell PNG; shorter data or any other signature gives 0 by 0.
    if (png.size() < 24 || png.substr(1, 3) != "PNG") return {0, 0};
    return {at(16), at(20)};
}

class KdxLcd : public testing::Test {
  protected:
    void writeFrames(const std::filesystem::path& file, std::size_t count, std::size_t extra = 0) {
        std::string bytes;
        CRenderLCD renderer(128, 64, 2);
        plat::LONG widest = 0;
        renderer.RenderText(u"Frame", false, widest, 0);
        // One frame buffer of kLcdFrameSize bytes, which the tool's messages give as 1086.
        std::vector<plat::BYTE> frame(kLcdFrameSize);
        EXPECT_TRUE(renderer.GetBitmapFile(frame, 1024, 1, false));
        // Every frame written is an identical copy of the one rendered bitmap.
        for (std::size_t i = 0; i < count; ++i)
            bytes.append(frame.begin(), frame.end());
        // Stray zero bytes after the frames, which stop the file from being a whole number of
        // frames.
        bytes.append(extra, '\0');
        // The stream is binary, so the bytes are written unchanged.
        std::ofstream(file, std::ios::binary) << bytes;
    }

    kdx::testing::TempPrefix prefix_;
};

TEST_F(KdxLcd, RendersOneFrameOfMarkup) {
    const auto out = prefix_.root() / "page.png";
    const ToolRun run =
        RunKdxLcd({"render", "--language", "8", "--scroll", "10", "\\c\\b스캐너\\c\\b\\n준비", out.string()});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The PNG is 130 x 66 pixels scaled by 4, two more than the 128 x 64 display in each
    // direction: 520 x 264.
    EXPECT_EQ(pngSize(readFile(out)), std::make_pair(130u * 4, 66u * 4));
}

TEST_F(KdxLcd, ShowsFramesOneUnderTheOther) {
    const auto in = prefix_.root() / "frames.bin";
    writeFrames(in, 3);
    const auto out = prefix_.root() / "frames.png";
    const ToolRun run = RunKdxLcd({"frames", in.string(), out.string()});
    EXPECT_EQ(run.code, 0) << run.err;
    // Each frame adds 65 rows and one more row closes the stack, so three frames give 1 + 3 * 65 =
    // 196 rows, times 4 = 784; the width stays 130 * 4.
    EXPECT_EQ(pngSize(readFile(out)), std::make_pair(130u * 4, (1 + 3 * 65u) * 4));
}

TEST_F(KdxLcd, RefusesWhatIsNotMadeOfLcdFrames) {
    const auto out = prefix_.root() / "x.png";
    const auto ragged = prefix_.root() / "ragged.bin";
    // Two frames plus 5 stray bytes make 2 * 1086 + 5 = 2177 bytes, the size the message reports.
    writeFrames(ragged, 2, 5);
    ToolRun run = RunKdxLcd({"frames", ragged.string(), out.string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err,
              "kdx-lcd: " + ragged.string() + ": 2177 bytes is not a whole number of 1086-byte LCD frames\n");

    const auto empty = prefix_.root() / "empty.bin";
    std::ofstream(empty).close();
    run = RunKdxLcd({"frames", empty.string(), out.string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err,
              "kdx-lcd: " + empty.string() + ": 0 bytes is not a whole number of 1086-byte LCD frames\n");

    const auto bad = prefix_.root() / "bad.bin";
    writeFrames(bad, 2);
    {
        std::fstream patch(bad, std::ios::in | std::ios::out | std::ios::binary);
        // seekp counts from the start of the file, so kLcdFrameSize + 22 lands inside the second
        // frame; the message below numbers frames from 1.
        patch.seekp(kLcdFrameSize + 22);
        patch.put(32);  // the second frame claims 32 rows
    }
    run = RunKdxLcd({"frames", bad.string(), out.string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "kdx-lcd: " + bad.string() + ": frame 2 is not a 128 x 64 one-bit LCD frame\n");
    // A rejected file writes no output.
    EXPECT_FALSE(std::filesystem::exists(out));

    const auto missing = prefix_.root() / "missing.bin";
    run = RunKdxLcd({"frames", missing.string(), out.string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "kdx-lcd: cannot read " + missing.string() + "\n");

    // A folder cannot be read as a stream, and a device may never end: neither is read at all.
    for (const std::string& other : {prefix_.root().string(), std::string("/dev/zero")}) {
        run = RunKdxLcd({"frames", other, out.string()});
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.err, "kdx-lcd: " + other + " is not a regular file\n");
    }
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(KdxLcd, RefusesBadUsage) {
    // No command, an unknown command, a missing output, a non-numeric language or a missing text:
    // each prints the whole usage and exits 2.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"draw", "x", "y.png"},
        {"render", "text"},
        {"render", "--language", "x", "text", "y.png"},
        {"render", "--scroll", "1", "text"},
        {"frames", "in"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const ToolRun run = RunKdxLcd(args);
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.err,
                  "usage: kdx-lcd render [--language INDEX] [--scroll N] TEXT OUT.png\n"
                  "       kdx-lcd frames IN OUT.png\n");
    }
}

}  // namespace
