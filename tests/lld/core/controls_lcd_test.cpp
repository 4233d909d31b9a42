// Document-source controls and LCD page uploads through the command words, on the simulated scanner.
#include <gtest/gtest.h>
#include <algorithm>
#include "lld/contract/command_words.h"
#include "lld/contract/result_codes.h"
#include "lld/core/lcd_frame_bitmap.h"
#include "sim/lcd_pages.h"
#include "tests/lld/core/services_fixture.h"

namespace {

class ControlsLcdTest : public kdx::testing::ServicesTest {
  protected:
    // An empty frame vector is passed as a null pointer with size 0.
    DWORD WriteLcd(const char16_t* name, std::vector<BYTE>& frames) {
        return lld_->DoControlCode(ZRNLLD_CMD_WRITE_LCD, name, nullptr,
                                   frames.empty() ? nullptr : frames.data(), frames.size(), nullptr, nullptr);
    }
};

TEST(LcdFrameBitmap, HeaderAndPixelsHaveTheWireLayout) {
    LcdFrameBitmap frame;
    // The first 62 bytes are the header; every byte after them is 0xFF in a new frame.
    const std::vector<BYTE> header(frame.Bytes().begin(), frame.Bytes().begin() + 62);
    EXPECT_EQ(header,
              (std::vector<BYTE>{'B', 'M', 0x3E, 0x04, 0, 0, 0,    0,    0,    0,    62,   0,    0, 0, 40, 0,
                                 0,   0,   128,  0,    0, 0, 64,   0,    0,    0,    1,    0,    1, 0, 0,  0,
                                 0,   0,   0,    4,    0, 0, 0x25, 0x2E, 0,    0,    0x25, 0x2E, 0, 0, 2,  0,
                                 0,   0,   2,    0,    0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0, 0}));
    EXPECT_TRUE(
        std::all_of(frame.Bytes().begin() + 62, frame.Bytes().end(), [](BYTE b) { return b == 0xFF; }));
    frame.SetInk(0, 0, true);     // top left: the last row's first bit
    frame.SetInk(127, 63, true);  // bottom right: the first row's last bit
    frame.SetInk(128, 0, true);   // outside: nothing
    // Rows are 16 bytes, and 62 + 63*16 is where the last stored row starts. Pixel (0,0) is that
    // byte's top bit: 0x7F has it clear, so ink is a 0 bit on a 0xFF background.
    EXPECT_EQ(frame.Bytes()[62 + 63 * 16], 0x7F);
    // x = 127 is the low bit of the first row's sixteenth byte, so 0xFF becomes 0xFE.
    EXPECT_EQ(frame.Bytes()[62 + 15], 0xFE);
    EXPECT_TRUE(frame.Ink(0, 0));
    EXPECT_FALSE(frame.Ink(1, 0));
    EXPECT_FALSE(frame.Ink(128, 0));
}

TEST_F(ControlsLcdTest, EjectRewindLoadAndLamp) {
    Open();
    // paperMoves accumulates every move the scanner received; the lambda reads it fresh on each
    // call.
    const auto paperMoves = [&] { return answers_->received().paperMoves; };
    EXPECT_EQ(Send(ZRNLLD_CMD_EXEC_CONTROL, u"//Item[@ID=\"Eject1\"]", 0), 0u);
    EXPECT_EQ(Send(ZRNLLD_CMD_EXEC_CONTROL, u"//Item[@ID=\"Lamp1\"]", 1), 0u);  // the scanner switches it
    EXPECT_TRUE(Operations().empty());
    // Eject with 0 only logs a line, and the lamp sends nothing.
    EXPECT_EQ(logger_.texts(), std::vector<std::u16string>{u"Eject (false) does nothing"});

    EXPECT_EQ(Send(ZRNLLD_CMD_EXEC_CONTROL, u"//Item[@ID=\"Eject1\"]", 1), 0u);
    EXPECT_EQ(Send(ZRNLLD_CMD_EXEC_CONTROL, u"//Item[@ID=\"Rewind2\"]", 1), 0u);
    EXPECT_EQ(paperMoves(), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(Operations(), (std::vector<BYTE>{0xE8, 0xAA, 0xE8, 0xAA}));  // a media check before each move

    // A failed media check stops the control; a refused move is the control's failure.
    answers_->checkOn({.operation = 0xE8, .sense = {.key = 2, .asc = 0x04}});
    // The failed media check answers 3 and the refused move 12; neither adds a move, so only the
    // two earlier moves are recorded.
    EXPECT_EQ(Send(ZRNLLD_CMD_EXEC_CONTROL, u"//Item[@ID=\"Eject1\"]", 1), 3u);
    answers_->checkOn({.operation = 0xAA, .dataType = 0x99, .sense = {.key = 5, .asc = 0x26}});
    EXPECT_EQ(Send(ZRNLLD_CMD_EXEC_CONTROL, u"//Item[@ID=\"Eject1\"]", 1), 12u);
    EXPECT_EQ(paperMoves().size(), 2u);

    sim_.scanner().clearTransfers();
    logger_.clear();
    // A sensor is not a control, and a 2-byte input is refused; both are refused before any
    // transfer.
    EXPECT_EQ(Send(ZRNLLD_CMD_EXEC_CONTROL, u"//Item[@ID=\"PaperPresentADF\"]", 1), ZRNLLD_ERR_INVALID_VALUE);
    EXPECT_EQ(Send(ZRNLLD_CMD_EXEC_CONTROL, u"//Item[@ID=\"Eject1\"]", 1, 2), ZRNLLD_ERR_INVALID_PARAMETER);
    EXPECT_TRUE(Operations().empty());
    EXPECT_EQ(logger_.texts(), (std::vector<std::u16string>{
                                   u"ExecControl failed because of unsupported function - Sensor",
                                   u"ExecControl failed because stSizeIn = 2",
                               }));
}

TEST_F(ControlsLcdTest, AnUploadedPageArrivesByteForByte) {
    Open(false);  // the service uploads pages without a lock
    LcdFrameBitmap first, second;
    for (int x = 0; x < 128; ++x)
        first.SetInk(x, 10, true);  // a line across row 10
    second.SetInk(5, 60, true);
    std::vector<BYTE> frames(first.Bytes().begin(), first.Bytes().end());
    frames.insert(frames.end(), second.Bytes().begin(), second.Bytes().end());

    // F3N2 names page 3 with two frames. Each frame is 62 + 64*16 = 1086 bytes, and the upload is
    // both frames after a 10-byte header, 2182 bytes in all.
    EXPECT_EQ(WriteLcd(u"F3N2", frames), 0u);
    const std::vector<BYTE> upload = answers_->received().lcdUpload;
    ASSERT_EQ(upload.size(), 2182u);
    EXPECT_EQ(std::vector<BYTE>(upload.begin(), upload.begin() + 10),
              (std::vector<BYTE>{0, 0, 2, 0, 0, 0x08, 0x86, 0x0F, 0xA3, 2}));  // 2182, slot 4003, 2 frames
    const auto page = answers_->lcdPage(3);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->size(), 2u);
    EXPECT_EQ((*page)[0], std::vector<BYTE>(first.Bytes().begin(), first.Bytes().end()));
    EXPECT_EQ((*page)[1], std::vector<BYTE>(second.Bytes().begin(), second.Bytes().end()));
    const auto bitmap = sim::decodeLcdFrame((*page)[0]);
    ASSERT_TRUE(bitmap);
    // Row 10 of the decoded first frame is fully inked and row 11 is empty.
    EXPECT_TRUE((*bitmap)[10].all());
    EXPECT_EQ((*bitmap)[11].count(), 0u);
    EXPECT_TRUE((*sim::decodeLcdFrame((*page)[1]))[60][5]);

    // Without a frame count the page has one frame; the highest slot still fits the device's number.
    std::vector<BYTE> one(first.Bytes().begin(), first.Bytes().end());
    EXPECT_EQ(WriteLcd(u"F9", one), 0u);
    EXPECT_EQ(answers_->lcdPage(9)->size(), 1u);
    // 61535 is the highest page number accepted; 61536 is refused in the next test.
    EXPECT_EQ(WriteLcd(u"F61535N1", one), 0u);
    EXPECT_TRUE(answers_->lcdPage(61535));
}

TEST_F(ControlsLcdTest, RefusedUploadsSendNothing) {
    Open(false);
    struct Case {
        const char16_t* name;
        std::size_t bytes;
        DWORD code;
    };
    // Main answers not implemented. 2171 and 2173 bytes miss 2 * 1086 by one, N0 and N256 are
    // refused frame counts, F-1 and F61536 are refused page numbers, and one named frame with no
    // bytes is refused.
    const Case cases[] = {
        {u"Main", 1086, ZRNLLD_ERR_NOT_IMPLEMENTED},           {u"F3N2", 2171, ZRNLLD_ERR_INVALID_PARAMETER},
        {u"F3N2", 2173, ZRNLLD_ERR_INVALID_PARAMETER},         {u"F3N0", 0, ZRNLLD_ERR_INVALID_PARAMETER},
        {u"F3N256", 256 * 1086, ZRNLLD_ERR_INVALID_PARAMETER}, {u"F-1N1", 1086, ZRNLLD_ERR_INVALID_PARAMETER},
        {u"F61536N1", 1086, ZRNLLD_ERR_INVALID_PARAMETER},     {u"F3N1", 0, ZRNLLD_ERR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.name));
        std::vector<BYTE> frames(c.bytes, 0xFF);
        EXPECT_EQ(WriteLcd(c.name, frames), c.code);
        EXPECT_TRUE(Operations().empty());
    }
    // None of the refused uploads created page 3.
    EXPECT_FALSE(answers_->lcdPage(3));
}

}  // namespace
