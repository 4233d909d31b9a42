/*
 * Writes a column of equal-width one-bit pictures to a PNG file with a two-bit palette of white,
 * black and grey. compose lays the pictures out top to bottom, framed by grey lines and a grey
 * column on each side, and enlarges every pixel to scale x scale. writeRows hands the packed rows
 * to libpng, and writePng checks the input, opens the file and returns 0 or an errno value.
 */
#include "platform/graphics/png_file.h"

#include <fcntl.h>
#include <png.h>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <vector>
#include "platform/base/unique.h"
#include "platform/base/unique_fd.h"

namespace plat {
namespace {

// The largest enlargement factor writePng accepts.
constexpr int kLargestScale = 64;
// Palette indices of the picture; two bits per pixel.
constexpr png_byte kWhite = 0, kBlack = 1, kGrey = 2;

struct StdioTraits {
    static std::FILE* invalid() noexcept { return nullptr; }
    static void close(std::FILE* file) noexcept { std::fclose(file); }
};
using UniqueStdio = Unique<std::FILE*, StdioTraits>;

// One palette index per output pixel, row after row.
std::vector<std::vector<png_byte>> compose(std::span<const MonoBitmap> pictures, int scale) {
    // Adds one grey frame column on each side of the pictures.
    const int width = pictures.front().width() + 2;
    std::vector<std::vector<png_byte>> rows;
    const std::vector<png_byte> frameLine(static_cast<std::size_t>(width), kGrey);
    rows.push_back(frameLine);
    // A grey line follows each picture after the one above the first, so pictures of heights 3 and
    // 4 give 1 + 3 + 1 + 4 + 1 = 10 rows before scaling.
    for (const MonoBitmap& picture : pictures) {
        for (int y = 0; y < picture.height(); ++y) {
            std::vector<png_byte> row(static_cast<std::size_t>(width), kGrey);
            for (int x = 0; x < picture.width(); ++x)
                row[static_cast<std::size_t>(x + 1)] = picture.ink(x, y) ? kBlack : kWhite;
            rows.push_back(std::move(row));
        }
        rows.push_back(frameLine);
    }
    std::vector<std::vector<png_byte>> scaled;
    for (const auto& row : rows) {
        // Two bits per pixel, four pixels per byte with the leftmost in the top bits, rounded up
        // to whole bytes: width 3 at scale 2 is 6 pixels, 12 bits, 2 bytes. Scaled pixel x takes
        // the colour of source column x / scale.
        std::vector<png_byte> packed((static_cast<std::size_t>(width) * scale * 2 + 7) / 8, 0);
        for (std::size_t x = 0; x < static_cast<std::size_t>(width) * scale; ++x)
            packed[x / 4] |= static_cast<png_byte>(row[x / scale] << (6 - 2 * (x % 4)));
        // Each packed row is repeated `scale` times to scale vertically.
        for (int i = 0; i < scale; ++i)
            scaled.push_back(packed);
    }
    return scaled;
}

// libpng reports errors by long jump, so this frame holds nothing that needs destroying.
bool writeRows(std::FILE* file, std::size_t pixelWidth, std::vector<png_bytep>& rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // libpng jumps back here on any later error; both structs are then freed and the write
    // reported as failed.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(pixelWidth), static_cast<png_uint_32>(rows.size()), 2,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The palette order must match kWhite, kBlack and kGrey, the indices compose writes.
    png_color palette[3] = {{0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00}, {0xA0, 0xA0, 0xA0}};
    png_set_PLTE(png, info, palette, 3);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

int writePng(const std::filesystem::path& file, std::span<const MonoBitmap> pictures, int scale) {
    if (pictures.empty() || scale < 1 || scale > kLargestScale) return EINVAL;
    for (const MonoBitmap& picture : pictures)
        if (picture.width() != pictures.front().width() || picture.width() == 0) return EINVAL;
    auto rows = compose(pictures, scale);
    std::vector<png_bytep> pointers;
    for (auto& row : rows)
        pointers.push_back(row.data());

    // O_NOFOLLOW refuses a symbolic link as the last path component; an existing file is
    // truncated.
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) return errno;
    UniqueStdio stream(::fdopen(fd.get(), "wb"));
    // When fdopen fails, `fd` still holds the descriptor and closes it on return.
    if (!stream) return errno;
    (void)fd.release();  // the stream closes it now
    const std::size_t pixelWidth = static_cast<std::size_t>(pictures.front().width() + 2) * scale;
    // On failure the stream's owner closes it, and the partly written file is left in place.
    if (!writeRows(stream.get(), pixelWidth, pointers)) return EIO;
    // Checked because buffered bytes are flushed at close, where a write error may first show.
    if (std::fclose(stream.release()) != 0) return errno;
    return 0;
}

}  // namespace plat
