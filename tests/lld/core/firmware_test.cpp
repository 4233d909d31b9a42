// Firmware writing through the command words, on the simulated scanner.
#include <gtest/gtest.h>
#include <cstring>
#include "lld/contract/command_words.h"
#include "lld/contract/result_codes.h"
#include "tests/lld/core/services_fixture.h"

namespace {

// Fills the image with 0x5A, then writes an 8-byte ID and the 15 characters "master firmware" from
// byte 8, so size must be at least 23.
std::vector<BYTE> MasterImage(std::size_t size) {
    std::vector<BYTE> image(size, 0x5A);
    const BYTE id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(image.data(), id, sizeof id);
    std::memcpy(image.data() + 8, "master firmware", 15);
    return image;
}

class FirmwareTest : public kdx::testing::ServicesTest {
  protected:
    // Passes the layout XML as the command text and the whole buffer as input data, with no
    // output.
    DWORD Write(const std::u16string& layout, std::vector<BYTE>& buffer) {
        return lld_->DoControlCode(ZRNLLD_CMD_WRITE_FIRMWARE, layout.c_str(), nullptr, buffer.data(),
                                   buffer.size(), nullptr, nullptr);
    }
};

TEST_F(FirmwareTest, AMasterImageIsFlashedWithItsTrailer) {
    Open();
    std::vector<BYTE> image = MasterImage(33);
    EXPECT_EQ(Write(u"<Firmware><Master Size=\"33\" Offset=\"0\"/></Firmware>", image), 0u);
    // Two sends of data type 0x86: the image, then its trailer.
    EXPECT_EQ(Sends(), (std::vector<WORD>{0x86, 0x86}));
    const auto flashed = answers_->flashedFirmware();
    ASSERT_EQ(flashed.size(), 1u);  // the scanner checked the trailer against the image
    EXPECT_TRUE(flashed[0].master);
    EXPECT_EQ(flashed[0].bytes, image);
    EXPECT_EQ(logger_.texts(),
              std::vector<std::u16string>{
                  u"WriteFirmware flashes a master image of 33 bytes and a slave image of 0 bytes"});
}

TEST_F(FirmwareTest, TheTrailerSumsTheImage) {
    Open();
    const std::vector<BYTE> image(40, 0xFF);
    BYTE trailer[10] = {};
    DWORD size = 9;
    // A 9-byte buffer is refused with 15, while a 10-byte one succeeds and the size is reported
    // back as 10.
    EXPECT_EQ(lld_->MakeFirmwareTrailer(image.data(), 40, trailer, &size), 15u);
    size = sizeof trailer;
    EXPECT_EQ(lld_->MakeFirmwareTrailer(image.data(), 40, trailer, &size), 0u);
    EXPECT_EQ(size, 10u);
    // Forty bytes of 0xFF sum to 40 × 255 = 10200 = 0x27D8, stored low byte first in the first
    // four bytes.
    EXPECT_EQ(std::vector<BYTE>(trailer, trailer + 10),
              (std::vector<BYTE>{0xD8, 0x27, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(FirmwareTest, RefusedImagesAndLayoutsSendNothing) {
    struct Case {
        const char* name;
        std::u16string layout;
        std::size_t buffer;
        bool badId;
        std::u16string line;
    };
    // Shared by cases whose attributes parse but whose size and offset do not fit the buffer.
    const std::u16string location = u"WriteFirmware failed because, buffer location check failed";
    // 4294967329 is 2^32 + 33, so a size cut to 32 bits would read as a valid 33, and the two
    // values of 2147483647 overflow an int when added.
    const Case cases[] = {
        {"bad ID", u"<Firmware><Master Size=\"33\" Offset=\"0\"/></Firmware>", 33, true,
         u"WriteFirmware failed because, master buffers has bad ID"},
        {"size 32", u"<Firmware><Master Size=\"32\" Offset=\"0\"/></Firmware>", 32, false,
         u"WriteFirmware failed because GetAttribute(Master/Size)"},
        {"sizes do not add up", u"<Firmware><Master Size=\"33\" Offset=\"0\"/></Firmware>", 40, false,
         location},
        {"offset past the start", u"<Firmware><Master Size=\"33\" Offset=\"7\"/></Firmware>", 33, false,
         location},
        {"negative offset", u"<Firmware><Master Size=\"33\" Offset=\"-1\"/></Firmware>", 33, false,
         u"WriteFirmware failed because GetAttribute(Master/Offset)"},
        {"size beyond 32 bits", u"<Firmware><Master Size=\"4294967329\" Offset=\"0\"/></Firmware>", 33, false,
         location},
        {"offset at the int limit",
         u"<Firmware><Master Size=\"2147483647\" Offset=\"2147483647\"/></Firmware>", 33, false, location},
        {"no offset", u"<Firmware><Master Size=\"33\"/></Firmware>", 33, false,
         u"WriteFirmware failed because GetAttribute(Master/Offset)"},
        {"no master", u"<Firmware/>", 33, false,
         u"WriteFirmware failed because SetContext(/Firmware/Master)"},
        {"no document", u"<Firmware>", 33, false, u"WriteFirmware failed because ParseXML failed"},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so that the search below sees only this case's lines.
        logger_.clear();
        std::vector<BYTE> buffer = MasterImage(c.buffer);
        // Replacing byte 8 makes the driver refuse the image with its bad-ID line.
        if (c.badId) buffer[8] = 'M';
        EXPECT_EQ(Write(c.layout, buffer), ZRNLLD_ERR_INVALID_VALUE);
        // No transfer of any kind reaches the scanner for a refused image or layout.
        EXPECT_TRUE(Operations().empty());
        const auto texts = logger_.texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), c.line), texts.end());
    }
}

TEST_F(FirmwareTest, AFailedWriteStopsTheFlashAndTheStateIsChecked) {
    Open();
    // The simulated scanner fails the first 0x86 send with this sense, so the write ends with 12
    // before the trailer.
    answers_->checkOn({.operation = 0xAA, .dataType = 0x86, .sense = {.key = 5, .asc = 0x26}});
    std::vector<BYTE> image = MasterImage(40);
    EXPECT_EQ(Write(u"<Firmware><Master Size=\"40\" Offset=\"0\"/></Firmware>", image), 12u);
    EXPECT_EQ(Sends(), std::vector<WORD>{0x86});  // the trailer is not sent
    EXPECT_TRUE(answers_->flashedFirmware().empty());
    EXPECT_EQ(logger_.texts().back(),
              u"WriteFirmware failed because SendFlashRAM(MasterBuffer) failed with 12");

    // This model carries no default images; locked or not, nothing is flashed.
    EXPECT_EQ(lld_->DoControlCode(ZRNLLD_CMD_WRITE_DEFAULT_FIRMWARE, nullptr, nullptr, nullptr, 0, nullptr,
                                  nullptr),
              ZRNLLD_ERR_NOT_IMPLEMENTED);
    // Once unlocked, both firmware words answer WRONG_SEQUENCE, even the one that is not
    // implemented, and nothing more is sent.
    EXPECT_EQ(lld_->UnlockScanner(), 0u);
    EXPECT_EQ(lld_->DoControlCode(ZRNLLD_CMD_WRITE_DEFAULT_FIRMWARE, nullptr, nullptr, nullptr, 0, nullptr,
                                  nullptr),
              ZRNLLD_ERR_WRONG_SEQUENCE);
    EXPECT_EQ(Write(u"<Firmware><Master Size=\"40\" Offset=\"0\"/></Firmware>", image),
              ZRNLLD_ERR_WRONG_SEQUENCE);
    EXPECT_EQ(Sends(), std::vector<WORD>{0x86});
}

}  // namespace
