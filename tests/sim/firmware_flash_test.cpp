// The simulated scanner's checks of firmware writes and its LCD pages.
#include "sim/firmware_flash.h"
#include <gtest/gtest.h>
#include <cstring>
#include <numeric>
#include "sim/lcd_pages.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 40-byte image: eight copies of the ID byte, then the text at offset 8, with every other byte
// 0x33.
Bytes Image(const char* text, std::uint8_t idByte) {
    Bytes image(40, 0x33);
    std::fill(image.begin(), image.begin() + 8, idByte);
    std::memcpy(image.data() + 8, text, std::strlen(text));
    return image;
}

// The 10-byte trailer the flash checks. It starts with the byte sum of the whole image as 32 bits,
// low byte first. The image's first six bytes follow, which here are six copies of its ID byte.
Bytes Trailer(const Bytes& image) {
    const std::uint32_t sum = std::accumulate(image.begin(), image.end(), std::uint32_t{0});
    Bytes t(10);
    for (std::size_t i = 0; i < 4; ++i)
        t[i] = static_cast<std::uint8_t>(sum >> (8 * i));
    std::copy_n(image.begin(), 6, t.begin() + 4);
    return t;
}

TEST(FirmwareFlash, OnlyImagesWithAMatchingTrailerAreFlashed) {
    sim::FirmwareFlash flash;
    const Bytes master = Image("master firmware", 7);
    Bytes badSum = Trailer(master);
    // Flipping the low bit of the sum's lowest byte makes the trailer disagree with the image
    // written just before it.
    badSum[0] ^= 1;
    // An image write is accepted on its own; only the trailer that follows decides whether the
    // image is flashed.
    EXPECT_TRUE(flash.write(master));
    EXPECT_FALSE(flash.write(badSum));
    EXPECT_TRUE(flash.flashed().empty());

    EXPECT_TRUE(flash.write(master));
    EXPECT_TRUE(flash.write(Trailer(master)));
    const Bytes otherSlave = Image("slave firmware", 8);  // another ID than the master's
    EXPECT_TRUE(flash.write(otherSlave));
    EXPECT_FALSE(flash.write(Trailer(otherSlave)));
    const Bytes slave = Image("slave firmware", 7);
    EXPECT_TRUE(flash.write(slave));
    EXPECT_TRUE(flash.write(Trailer(slave)));
    // This image has the master's ID and a matching trailer, but text unlike the master's or the
    // slave's, and the test expects it refused.
    const Bytes nameless = Image("some firmware", 7);
    EXPECT_TRUE(flash.write(nameless));
    EXPECT_FALSE(flash.write(Trailer(nameless)));

    ASSERT_EQ(flash.flashed().size(), 2u);
    EXPECT_TRUE(flash.flashed()[0].master);
    EXPECT_EQ(flash.flashed()[0].bytes, master);
    EXPECT_FALSE(flash.flashed()[1].master);
}

TEST(LcdPages, PagesAreKeptPerSlotAndFramesDecode) {
    Bytes frame(sim::kLcdFrameSize, 0xFF);
    const Bytes header{'B', 'M', 0x3E, 0x04, 0, 0, 0,    0,    0,    0,    62,   0,    0, 0, 40, 0,
                       0,   0,   128,  0,    0, 0, 64,   0,    0,    0,    1,    0,    1, 0, 0,  0,
                       0,   0,   0,    4,    0, 0, 0x25, 0x2E, 0,    0,    0x25, 0x2E, 0, 0, 2,  0,
                       0,   0,   2,    0,    0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0, 0};
    std::copy(header.begin(), header.end(), frame.begin());
    // The frame is all 0xFF, so clearing the top bit of this one byte leaves exactly one ink
    // pixel; the count over rows 0 and 63 below confirms it.
    frame[62 + 63 * 16] = 0x7F;  // ink at the top left
    const auto bitmap = sim::decodeLcdFrame(frame);
    ASSERT_TRUE(bitmap);
    EXPECT_TRUE((*bitmap)[0][0]);
    EXPECT_EQ((*bitmap)[0].count() + (*bitmap)[63].count(), 1u);
    Bytes wrongWidth = frame;
    wrongWidth[18] = 64;
    EXPECT_FALSE(sim::decodeLcdFrame(wrongWidth));

    sim::LcdPages pages;
    Bytes upload(10 + frame.size());
    // Bytes 7 and 8 form 0x0FA5 = 4005, high byte first, and byte 9 is the frame count; slot 4005
    // comes back as page 5, so 4000 is slot 0.
    const Bytes head{0, 0, 2, 0, 0, 0x04, 0x48, 0x0F, 0xA5, 1};  // slot 4005, one frame
    std::copy(head.begin(), head.end(), upload.begin());
    std::copy(frame.begin(), frame.end(), upload.begin() + 10);
    EXPECT_TRUE(pages.store(upload));
    ASSERT_TRUE(pages.page(5));
    EXPECT_EQ(pages.page(5)->at(0), frame);
    EXPECT_FALSE(pages.page(4));
    upload[8] = 0x9F;  // 3999: below slot 0
    EXPECT_FALSE(pages.store(upload));
    upload[8] = 0xA5;
    upload[9] = 2;  // more frames than sent
    EXPECT_FALSE(pages.store(upload));
}

}  // namespace
