/*
 * Builds BMP and ICO files in memory, serves them as resources of this test program through a
 * lookup table registered with registerModuleResources, and checks how LoadBitmapW, LoadImageW,
 * DestroyIcon, DeleteObject and the ImageList calls load, scale, mask, refuse and free images. The
 * helpers build on each other: put16 and put32 write little-endian fields, infoHeader makes the
 * 40-byte header that both bmpFile and iconImage start from, and icoFile puts a directory in front
 * of iconImage results. Each test fills resources() by type and id before loading, while the
 * fixture clears the table, registers the lookup and compares live image object counts around the
 * test.
 */
#include "platform/graphics/images.h"

#include <gtest/gtest.h>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/base/win32_error.h"

namespace {

using namespace plat;
using Bytes = std::vector<unsigned char>;

// Writes the low 16 bits of v little-endian at b[at] and b[at + 1]; higher bits are dropped by the
// casts, so put16(b, 0, 0x12345) stores 0x45 then 0x23. b must already hold at + 2 bytes.
void put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}
// Little-endian 32-bit write as two put16 calls, low half first; b must already hold at + 4 bytes.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}
// Grows b by four bytes and writes v into them; used to append palette entries.
void append32(Bytes& b, std::uint32_t v) {
    b.resize(b.size() + 4);
    put32(b, b.size() - 4, v);
}

// A 40-byte picture header.
Bytes infoHeader(int width, int height, int bits, std::uint32_t colorsUsed = 0) {
    // Fields left zero stay zero, including compression at offset 16; planes is always 1, and
    // colorsUsed lands at offset 32, where the icon lie test later overwrites it.
    Bytes h(40, 0);
    put32(h, 0, 40);
    put32(h, 4, static_cast<std::uint32_t>(width));
    put32(h, 8, static_cast<std::uint32_t>(height));
    put16(h, 12, 1);
    put16(h, 14, static_cast<unsigned>(bits));
    put32(h, 32, colorsUsed);
    return h;
}

// A 24-bit BMP file of `rgb` (0xRRGGBB, rows top-down), stored bottom-up.
Bytes bmpFile(int width, int height, const std::vector<std::uint32_t>& rgb) {
    // Each row is padded to a multiple of four bytes: width 3 gives 9 bytes rounded to 12, and
    // width 5 gives 15 rounded to 16.
    const int stride = (width * 3 + 3) / 4 * 4;
    Bytes file(14, 0);
    file[0] = 'B';
    file[1] = 'M';
    // File size goes at offset 2 and pixel offset at 10; 54 is the 14-byte file header plus the
    // 40-byte info header, so the bits follow the headers directly.
    put32(file, 2, static_cast<std::uint32_t>(54 + stride * height));
    put32(file, 10, 54);
    const Bytes header = infoHeader(width, height, 24);
    file.insert(file.end(), header.begin(), header.end());
    // Rows go out last row first because a positive height means bottom-up storage; the loader
    // must flip them back, which the first bitmap test checks.
    for (int y = height - 1; y >= 0; --y) {
        Bytes row(static_cast<std::size_t>(stride), 0);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t px = rgb[static_cast<std::size_t>(y * width + x)];
            // Each pixel is stored blue, green, red, because the low byte of 0xRRGGBB is blue.
            row[static_cast<std::size_t>(3 * x)] = static_cast<unsigned char>(px);
            row[static_cast<std::size_t>(3 * x + 1)] = static_cast<unsigned char>(px >> 8);
            row[static_cast<std::size_t>(3 * x + 2)] = static_cast<unsigned char>(px >> 16);
        }
        file.insert(file.end(), row.begin(), row.end());
    }
    return file;
}

// One icon image of one colour: `bits` deep (4 and 8 with a palette whose entry 1 is the colour), its
// top-left pixel masked out.
Bytes iconImage(int size, int bits, std::uint32_t rgb) {
    // The header height is twice the side because an icon image carries its colour rows and then
    // as many mask rows.
    Bytes image = infoHeader(size, 2 * size, bits);
    // Depths 4 and 8 get a full palette of 16 or 256 entries, all black except entry 1, so every
    // pixel below only has to hold index 1.
    if (bits <= 8)
        for (int i = 0; i < (1 << bits); ++i)
            append32(image, i == 1 ? rgb : 0);
    // Colour and mask rows are each padded to 32 bits: for size 16 at 4 bits the stride is (64 +
    // 31) / 32 * 4 = 8 bytes, and the 1-bit mask row is 4 bytes.
    const int stride = (size * bits + 31) / 32 * 4, maskStride = (size + 31) / 32 * 4;
    for (int y = 0; y < size; ++y) {
        Bytes row(static_cast<std::size_t>(stride), 0);
        for (int x = 0; x < size; ++x) {
            if (bits == 32) {
                put32(row, static_cast<std::size_t>(4 * x), rgb);  // alpha 0 throughout: the mask decides
            } else {
                // Pixels are packed from the high bits down: at 4 bits perByte is 2, so an even x
                // shifts 1 by 4 into the high nibble and an odd x by 0 into the low one; at 8 bits
                // the shift is always 0 and each byte is 1.
                const int perByte = 8 / bits;
                row[static_cast<std::size_t>(x / perByte)] |=
                    static_cast<unsigned char>(1 << (8 - bits * (x % perByte + 1)));
            }
        }
        image.insert(image.end(), row.begin(), row.end());
    }
    // Mask rows are written bottom-up, so the row for y 0, written last, is the top row; its set
    // high bit marks the top-left pixel, which the tests read back as transparent.front() being 1.
    for (int y = size - 1; y >= 0; --y) {
        Bytes row(static_cast<std::size_t>(maskStride), 0);
        if (y == 0) row[0] = 0x80;
        image.insert(image.end(), row.begin(), row.end());
    }
    return image;
}

// One image of an icon group: its side in pixels, its colour depth and the single colour iconImage
// fills it with.
struct IconSpec {
    int size;
    int bits;
    std::uint32_t rgb;
};

// Lays out a 6-byte directory (type 1 at offset 2, count at 4), one 16-byte entry per spec, then
// the images in the same order, so the first image starts at 6 + 16 × count, which is 22 for one
// entry.
Bytes icoFile(const std::vector<IconSpec>& specs) {
    Bytes file(6, 0);
    put16(file, 2, 1);
    put16(file, 4, static_cast<unsigned>(specs.size()));
    std::vector<Bytes> images;
    for (const IconSpec& s : specs)
        images.push_back(iconImage(s.size, s.bits, s.rgb));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i) {
        Bytes entry(16, 0);
        // A width or height byte cannot hold 256, so a 256-pixel image is written as 0, which the
        // ICO format reads as 256.
        entry[0] = entry[1] = static_cast<unsigned char>(specs[i].size == 256 ? 0 : specs[i].size);
        put16(entry, 4, 1);
        put16(entry, 6, static_cast<unsigned>(specs[i].bits));
        put32(entry, 8, static_cast<std::uint32_t>(images[i].size()));
        put32(entry, 12, offset);
        // Each entry's offset is the running sum of the image sizes before it, which keeps the
        // entries and the image bytes in the same order.
        offset += static_cast<std::uint32_t>(images[i].size());
        file.insert(file.end(), entry.begin(), entry.end());
    }
    for (const Bytes& image : images)
        file.insert(file.end(), image.begin(), image.end());
    return file;
}

// The resources of this test program, as a module's table answers them.
std::map<std::pair<std::u16string, int>, Bytes>& resources() {
    // A function-local static shared by every test; SetUp clears it so no test sees another's
    // resources.
    static std::map<std::pair<std::u16string, int>, Bytes> table;
    return table;
}

// Matches type string and id exactly and returns a view into the stored bytes, or nullopt when
// absent; the view points into the map entry, so it lasts only until that entry is replaced or
// erased.
std::optional<std::span<const unsigned char>> findTestResource(std::u16string_view type, int id) {
    const auto it = resources().find({std::u16string(type), id});
    if (it == resources().end()) return std::nullopt;
    return std::span<const unsigned char>(it->second);
}

class Images : public ::testing::Test {
  protected:
    void SetUp() override {
        resources().clear();
        // Registers the lookup under its own address; if registration is refused, the setup fails
        // here.
        ASSERT_TRUE(
            registerModuleResources(reinterpret_cast<const void*>(&findTestResource), &findTestResource));
        // Finds module_ from the same address the lookup was registered under, without adding a
        // reference, so loads through module_ reach the table.
        ASSERT_TRUE(GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<const char16_t*>(&findTestResource), &module_));
        // TearDown expects these counts again, so a test that leaves a bitmap, icon or list alive
        // fails there.
        before_ = liveImageObjects();
    }
    void TearDown() override {
        // Pairs with the registration in SetUp, which runs again for every test.
        unregisterModuleResources(reinterpret_cast<const void*>(&findTestResource));
        EXPECT_EQ(liveImageObjects(), before_);
    }

    HMODULE module_ = nullptr;
    ImageObjectCounts before_;
};

// Colours are 0xRRGGBB; the tests expect loaded pixels back as 0xAARRGGBB with alpha FF.
constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

TEST_F(Images, BitmapLoadsWithItsPixelsTopDownAndIsDeletedOnce) {
    // Row 0 is red, green, blue and row 1 is white, 0x123456, black; the expected argb keeps that
    // top-down order with alpha FF added.
    resources()[{u"BITMAP", 7}] = bmpFile(3, 2, {kRed, kGreen, kBlue, kWhite, 0x123456, 0});
    HBITMAP bitmap = LoadBitmapW(module_, MAKEINTRESOURCEW(7));
    ASSERT_NE(bitmap, nullptr);
    const auto pixels = bitmapPixels(bitmap);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, 3);
    EXPECT_EQ(pixels->height, 2);
    EXPECT_EQ(pixels->argb, (std::vector<std::uint32_t>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF,
                                                        0xFF123456, 0xFF000000}));
    // A bitmap carries no mask, so its transparency list is empty.
    EXPECT_TRUE(pixels->transparent.empty());
    EXPECT_EQ(liveImageObjects().bitmaps, before_.bitmaps + 1);
    EXPECT_TRUE(DeleteObject(bitmap));
    // A second DeleteObject on the same handle fails, showing the first really freed it.
    EXPECT_FALSE(DeleteObject(bitmap));
}

TEST_F(Images, MissingResourcesAndModulesAreReported) {
    resources()[{u"ICON", 7}] = icoFile({{16, 32, kRed}});
    struct Case {
        HMODULE module;
        LPCWSTR name;
        DWORD error;
    };
    // Each case pairs a bad module or name with the last-error code it must leave; the last one
    // passes a function's address, which is no module.
    const Case cases[] = {
        {module_, MAKEINTRESOURCEW(8), ERROR_RESOURCE_NAME_NOT_FOUND},
        {module_, MAKEINTRESOURCEW(7), ERROR_RESOURCE_NAME_NOT_FOUND},  // an icon is no bitmap
        {module_, u"STRIP", ERROR_RESOURCE_NAME_NOT_FOUND},
        {reinterpret_cast<HMODULE>(&resources), MAKEINTRESOURCEW(7), ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Clearing the last error first makes the check prove that the failing call set it.
        SetLastError(0);
        EXPECT_EQ(LoadBitmapW(c.module, c.name), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// The one icon a request gets, told apart by colour, and its size.
struct Pick {
    int width;
    int height;
    UINT flags;
    std::uint32_t colour;
    int side;
};

TEST_F(Images, IconRequestPicksTheBestImageOfTheGroupAndScalesToTheSize) {
    // The group holds a 4-bit and a 32-bit image at 16, an 8-bit one at 32 and a 32-bit one at
    // 256, each in its own colour so the chosen image can be told by its pixels.
    resources()[{u"ICON", 3}] = icoFile({{16, 4, kRed}, {16, 32, kGreen}, {32, 8, kBlue}, {256, 32, kWhite}});
    const Pick picks[] = {
        {16, 16, LR_DEFAULTCOLOR, kGreen, 16},     // same size: most bits
        {32, 32, LR_DEFAULTCOLOR, kBlue, 32},      // the only one at 32
        {24, 24, LR_DEFAULTCOLOR, kBlue, 24},      // smallest larger, scaled down
        {300, 300, LR_DEFAULTCOLOR, kWhite, 300},  // none larger: the largest, scaled up
        {0, 0, LR_DEFAULTCOLOR, kGreen, 16},       // the first image's size
        {0, 0, LR_DEFAULTSIZE, kBlue, 32},
    };
    for (const Pick& p : picks) {
        SCOPED_TRACE(testing::Message() << p.width << " x " << p.height << " flags " << p.flags);
        auto icon = static_cast<HICON>(
            LoadImageW(module_, MAKEINTRESOURCEW(3), IMAGE_ICON, p.width, p.height, p.flags));
        ASSERT_NE(icon, nullptr);
        const auto pixels = iconPixels(icon);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(pixels->width, p.side);
        EXPECT_EQ(pixels->height, p.side);
        // The bottom-right pixel is never masked, so it shows the chosen image's colour at full
        // alpha.
        EXPECT_EQ(pixels->argb.back(), 0xFF000000 | p.colour);
        EXPECT_EQ(pixels->transparent.front(), 1);  // the masked corner survives the scaling
        EXPECT_EQ(pixels->transparent.back(), 0);
        EXPECT_TRUE(DestroyIcon(icon));
    }
}

TEST_F(Images, BadRequestsAndStaleIconsAreRefused) {
    resources()[{u"ICON", 3}] = icoFile({{16, 32, kRed}});
    resources()[{u"BITMAP", 4}] = bmpFile(1, 1, {kRed});
    struct Case {
        UINT type;
        int id;
        int width;
        int height;
        UINT flags;
        DWORD error;
    };
    // Covers a negative width, two refused flags, a bitmap asked for at a size other than 0 x 0,
    // image type 2, and an icon id that exists only as a bitmap.
    const Case cases[] = {
        {IMAGE_ICON, 3, -1, 16, 0, ERROR_INVALID_PARAMETER},
        {IMAGE_ICON, 3, 16, 16, 0x10, ERROR_INVALID_PARAMETER},    // from a file: not offered
        {IMAGE_ICON, 3, 16, 16, 0x8000, ERROR_INVALID_PARAMETER},  // shared: not offered
        {IMAGE_BITMAP, 4, 2, 2, 0, ERROR_INVALID_PARAMETER},
        {2, 3, 16, 16, 0, ERROR_INVALID_PARAMETER},
        {IMAGE_ICON, 4, 16, 16, 0, ERROR_RESOURCE_NAME_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " id " << c.id << " flags " << c.flags);
        SetLastError(0);
        EXPECT_EQ(LoadImageW(module_, MAKEINTRESOURCEW(c.id), c.type, c.width, c.height, c.flags), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The same bitmap at 0 x 0 and the same icon at 16 x 16 do load, so the failures above come
    // from the arguments alone.
    HANDLE bitmap = LoadImageW(module_, MAKEINTRESOURCEW(4), IMAGE_BITMAP, 0, 0, 0);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_TRUE(DeleteObject(bitmap));
    auto icon = static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(3), IMAGE_ICON, 16, 16, 0));
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(DestroyIcon(icon));
    SetLastError(0);
    // A second DestroyIcon on the freed handle fails with the icon-specific error code.
    EXPECT_FALSE(DestroyIcon(icon));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ICON_HANDLE);
}

// Every truncation of a good file, and each lie a header can tell, is refused without reading past the data.
TEST_F(Images, TruncatedBitmapFilesAreRefusedAtEveryLength) {
    // Five pixels of 3 bytes pad to 16-byte rows, so the good file is 54 + 3 × 16 = 102 bytes, and
    // every length from 0 to 101 is tried.
    const Bytes good = bmpFile(5, 3, std::vector<std::uint32_t>(15, kRed));
    for (std::size_t length = 0; length < good.size(); ++length) {
        SCOPED_TRACE(length);
        resources()[{u"BITMAP", 1}] = Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
        SetLastError(0);
        EXPECT_EQ(LoadBitmapW(module_, MAKEINTRESOURCEW(1)), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    }
}

TEST_F(Images, LyingBitmapHeadersAreRefused) {
    struct Lie {
        const char* what;
        std::size_t at;
        int width;  // 2 or 4 bytes
        std::uint32_t value;
    };
    // Offsets are into the good 5 x 3 file: 18 width, 22 height, 26 planes, 28 bits, 30
    // compression. Width 6 needs 20-byte rows, 60 bytes over three rows, and height 4 needs 64,
    // both more than the 48 present; 0x80000001 read as a signed height is negative, so top-down,
    // and huge.
    const Lie lies[] = {
        {"signature", 0, 2, 0x4142},
        {"bits offset past the end", 10, 4, 0xFFFFFFF0},
        {"bits offset inside the header", 10, 4, 20},
        {"header size past the end", 14, 4, 4000},
        {"core header", 14, 4, 12},
        {"width beyond the bits", 18, 4, 6},
        {"huge width", 18, 4, 0x7FFFFFFF},
        {"zero width", 18, 4, 0},
        {"height beyond the bits", 22, 4, 4},
        {"huge top-down height", 22, 4, 0x80000001},
        {"zero height", 22, 4, 0},
        {"two planes", 26, 2, 2},
        {"16 bits", 28, 2, 16},
        {"compressed", 30, 4, 1},
    };
    const Bytes good = bmpFile(5, 3, std::vector<std::uint32_t>(15, kRed));
    for (const Lie& lie : lies) {
        SCOPED_TRACE(lie.what);
        // Each lie starts from a fresh copy, so exactly one field differs from the good file.
        Bytes bad = good;
        if (lie.width == 2)
            put16(bad, lie.at, lie.value);
        else
            put32(bad, lie.at, lie.value);
        resources()[{u"BITMAP", 1}] = bad;
        SetLastError(0);
        EXPECT_EQ(LoadBitmapW(module_, MAKEINTRESOURCEW(1)), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    }
}

TEST_F(Images, TruncatedAndLyingIconFilesAreRefused) {
    // The good file holds one 8-bit 16-pixel image, so it carries a 256-entry palette and its
    // directory ends at byte 22.
    const Bytes good = icoFile({{16, 8, kRed}});
    std::vector<std::pair<std::string, Bytes>> bad;
    // Every proper prefix is tried, from empty up to one byte short.
    for (std::size_t length = 0; length < good.size(); ++length)
        bad.emplace_back("cut at " + std::to_string(length),
                         Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)));
    // Patches 1, 2 or 4 bytes of a fresh copy at the given offset and records the result under its
    // label.
    auto lie = [&](const std::string& what, std::size_t at, int width, std::uint32_t value) {
        Bytes b = good;
        if (width == 1)
            b[at] = static_cast<unsigned char>(value);
        else if (width == 2)
            put16(b, at, value);
        else
            put32(b, at, value);
        bad.emplace_back(what, b);
    };
    constexpr std::size_t kImage = 22;  // the image follows the directory of one entry
    lie("not an icon file", 2, 2, 2);
    lie("no images", 4, 2, 0);
    // Offsets 6 + n fall in the single directory entry; kImage + n fall in the image's 40-byte
    // header, where 4 is the width, 8 the height and 32 the colours used.
    lie("more entries than written", 4, 2, 3);
    lie("image bytes past the end", 6 + 8, 4, 0x7FFFFFFF);
    lie("image offset past the end", 6 + 12, 4, 0xFFFFFFF0);
    lie("entry wider than its image", 6 + 0, 1, 32);
    lie("image wider than its entry", kImage + 4, 4, 32);
    // The header height must be twice the side, so 31 cannot split into colour and mask rows, and
    // 0xFFFFFFE0 reads as -32.
    lie("odd doubled height", kImage + 8, 4, 31);
    lie("negative height", kImage + 8, 4, 0xFFFFFFE0);
    lie("palette larger than the depth", kImage + 32, 4, 257);
    // Colours used of 1 leaves only palette entry 0, yet every pixel holds index 1; 257 is more
    // than the 256 entries an 8-bit depth allows.
    lie("palette index beyond a short palette", kImage + 32, 4, 1);
    lie("png image", kImage, 4, 0x474E5089);
    for (const auto& [what, bytes] : bad) {
        SCOPED_TRACE(what);
        resources()[{u"ICON", 1}] = bytes;
        SetLastError(0);
        EXPECT_EQ(LoadImageW(module_, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, 0), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    }
}

// A 4 x 2 strip of two 2 x 2 cells: white pixels become transparent and black, the rest stay as they are.
TEST_F(Images, ImageListCutsCellsAndMasksTheColour) {
    // Cell 0 is red, white over white, blue; cell 1 is white, green over 0xFEFFFF, white.
    resources()[{u"BITMAP", 9}] =
        bmpFile(4, 2, {kRed, kWhite, kWhite, kGreen, kWhite, kBlue, 0xFEFFFF, kWhite});
    HBITMAP strip = LoadBitmapW(module_, MAKEINTRESOURCEW(9));
    ASSERT_NE(strip, nullptr);
    // Both lists have 2 x 2 cells; only the first has a mask, so only it can make the mask colour
    // transparent.
    HIMAGELIST masked = ImageList_Create(2, 2, ILC_COLOR32 | ILC_MASK, 2, 0);
    HIMAGELIST plain = ImageList_Create(2, 2, ILC_COLOR32, 2, 0);
    ASSERT_NE(masked, nullptr);
    ASSERT_NE(plain, nullptr);
    // AddMasked cuts the strip into two cells and returns the index of the first one added, so a
    // second add to the same list starts at 2.
    EXPECT_EQ(ImageList_AddMasked(masked, strip, RGB(0xFF, 0xFF, 0xFF)), 0);
    EXPECT_EQ(ImageList_AddMasked(masked, strip, RGB(0xFF, 0, 0)), 2);
    EXPECT_EQ(ImageList_AddMasked(plain, strip, RGB(0xFF, 0xFF, 0xFF)), 0);
    // The strip is deleted before any icon is read, so the lists must hold their own copies of the
    // pixels.
    EXPECT_TRUE(DeleteObject(strip));

    struct Expect {
        HIMAGELIST list;
        int index;
        std::vector<std::uint32_t> argb;
        std::vector<std::uint8_t> transparent;
    };
    // Masking with white clears the white pixels of cells 0 and 1, while 0xFEFFFF differs from
    // white in one bit of red and stays. Masking with red makes only the red corner of cell 0
    // transparent, at index 2. The plain list ignores the colour and keeps every pixel opaque.
    const Expect expects[] = {
        {masked, 0, {0xFFFF0000, 0, 0, 0xFF0000FF}, {0, 1, 1, 0}},
        {masked, 1, {0, 0xFF00FF00, 0xFFFEFFFF, 0}, {1, 0, 0, 1}},
        {masked, 2, {0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF0000FF}, {1, 0, 0, 0}},
        {plain, 1, {0xFFFFFFFF, 0xFF00FF00, 0xFFFEFFFF, 0xFFFFFFFF}, {0, 0, 0, 0}},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(testing::Message() << (e.list == masked ? "masked " : "plain ") << e.index);
        HICON icon = ImageList_GetIcon(e.list, e.index, ILD_TRANSPARENT);
        ASSERT_NE(icon, nullptr);
        const auto pixels = iconPixels(icon);
        // Destroying the icon before any ASSERT can return keeps a failure from also leaking it
        // into TearDown's count check.
        EXPECT_TRUE(DestroyIcon(icon));
        ASSERT_TRUE(pixels);
        EXPECT_EQ(pixels->width, 2);
        EXPECT_EQ(pixels->argb, e.argb);
        EXPECT_EQ(pixels->transparent, e.transparent);
    }
    // An icon outlives the list it came from.
    HICON kept = ImageList_GetIcon(masked, 0, ILD_NORMAL);
    EXPECT_TRUE(ImageList_Destroy(masked));
    EXPECT_TRUE(ImageList_Destroy(plain));
    EXPECT_TRUE(iconPixels(kept));
    EXPECT_TRUE(DestroyIcon(kept));
}

TEST_F(Images, ImageListCallsRefuseBadListsBitmapsAndIndexes) {
    // The 3 x 3 bitmap is narrower than the 4-pixel cells of the list made below.
    resources()[{u"BITMAP", 9}] = bmpFile(3, 3, std::vector<std::uint32_t>(9, kRed));
    HBITMAP narrow = LoadBitmapW(module_, MAKEINTRESOURCEW(9));
    ASSERT_NE(narrow, nullptr);
    // A zero width, a negative height and a width of 16385 are each refused.
    for (auto [width, height] : {std::pair{0, 4}, {4, -1}, {16385, 4}}) {
        SetLastError(0);
        EXPECT_EQ(ImageList_Create(width, height, ILC_MASK, 1, 0), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR32 | ILC_MASK, 1, 0);
    ASSERT_NE(list, nullptr);
    struct AddCase {
        const char* what;
        HIMAGELIST list;
        HBITMAP bitmap;
        DWORD error;
    };
    // Each case breaks one argument; a list handle passed as a bitmap is refused as a bad handle,
    // not as a bad size.
    const AddCase adds[] = {
        {"no list", nullptr, narrow, ERROR_INVALID_HANDLE},
        {"no bitmap", list, nullptr, ERROR_INVALID_HANDLE},
        {"a list for a bitmap", list, reinterpret_cast<HBITMAP>(list), ERROR_INVALID_HANDLE},
        {"narrower than a cell", list, narrow, ERROR_INVALID_PARAMETER},
    };
    for (const AddCase& c : adds) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_EQ(ImageList_AddMasked(c.list, c.bitmap, 0), -1);
        EXPECT_EQ(GetLastError(), c.error);
    }
    struct GetCase {
        HIMAGELIST list;
        int index;
        UINT flags;
        DWORD error;
    };
    const GetCase gets[] = {
        {list, 0, ILD_NORMAL, ERROR_INVALID_PARAMETER},  // the list is empty
        {list, -1, ILD_NORMAL, ERROR_INVALID_PARAMETER},
        {nullptr, 0, ILD_NORMAL, ERROR_INVALID_HANDLE},
    };
    for (const GetCase& c : gets) {
        SCOPED_TRACE(c.index);
        SetLastError(0);
        EXPECT_EQ(ImageList_GetIcon(c.list, c.index, c.flags), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_TRUE(DeleteObject(narrow));
    EXPECT_TRUE(ImageList_Destroy(list));
    SetLastError(0);
    // Destroying the same list twice fails the second time with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(ImageList_Destroy(list));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
