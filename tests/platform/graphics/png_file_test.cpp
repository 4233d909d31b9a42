/*
 * Checks writePng, which stacks equally sized monochrome pictures into one PNG scaled by a whole
 * factor and reports failures as errno values, by reading back the PNG header fields and by trying
 * a link, bad arguments and a missing directory.
 */
#include "platform/graphics/png_file.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "tests/testing/temp_prefix.h"

namespace {

// Reads the whole file as raw bytes; a missing file yields an empty string.
std::string bytesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// PNG stores its integers big-endian; reads the four bytes starting at offset at.
std::uint32_t bigEndian(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

TEST(PngFile, StacksFramedPicturesScaledUp) {
    kdx::testing::TempPrefix prefix;
    std::vector<plat::MonoBitmap> pictures(2, plat::MonoBitmap(128, 64));
    pictures[0].setInk(0, 0, true);
    const auto file = prefix.root() / "strip.png";
    // 0 means success; each failure returns an errno value.
    ASSERT_EQ(plat::writePng(file, pictures, 3), 0);
    const std::string png = bytesOf(file);
    // 33 bytes cover the 8-byte signature and the 25-byte IHDR chunk of length, type, 13 data
    // bytes and CRC.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // IHDR follows the signature and its 4-byte length; its width and height start at offsets 16
    // and 20.
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(bigEndian(png, 16), 130u * 3);           // a grey line each side
    // Each picture adds 64 rows and one grey line, plus one more line: 1 + 2 × 65 = 131 rows, 393
    // after scaling by 3.
    EXPECT_EQ(bigEndian(png, 20), (1 + 2 * 65u) * 3);  // and between and around the frames
    EXPECT_EQ(png[24], 2);                             // bit depth
    EXPECT_EQ(png[25], 3);                             // palette
}

TEST(PngFile, RefusesALinkAndBadArguments) {
    kdx::testing::TempPrefix prefix;
    const auto target = prefix.root() / "target";
    std::ofstream(target) << "keep";
    const auto link = prefix.root() / "link.png";
    std::filesystem::create_symlink(target, link);
    const std::vector<plat::MonoBitmap> one(1, plat::MonoBitmap(8, 8));
    // Writing through a symbolic link is refused with ELOOP, and the target keeps its contents.
    EXPECT_EQ(plat::writePng(link, one, 2), ELOOP);
    EXPECT_EQ(bytesOf(target), "keep");
    const auto file = prefix.root() / "x.png";
    EXPECT_EQ(plat::writePng(file, {}, 2), EINVAL);
    EXPECT_EQ(plat::writePng(file, one, 0), EINVAL);
    const std::vector<plat::MonoBitmap> mixed = {plat::MonoBitmap(8, 8), plat::MonoBitmap(9, 8)};
    EXPECT_EQ(plat::writePng(file, mixed, 2), EINVAL);
    // A missing parent directory comes back as ENOENT.
    EXPECT_EQ(plat::writePng(prefix.root() / "missing" / "x.png", one, 2), ENOENT);
}

}  // namespace
