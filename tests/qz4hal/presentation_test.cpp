/*
 * Checks LoadPresentationPicture against artwork that this test program carries as its own
 * resources. Indexes 0 and 1 give 36-pixel icons cut from the left and right halves of a 72 by 36
 * strip, with white pixels made transparent. Index 2 gives a 48-pixel 32-bit icon. Higher indexes
 * and a null out-pointer are refused, and a module without the artwork gets the missing-resource
 * error. show loads one picture, reads its handle, type and HIMETRIC size, copies the pixels and
 * releases it, so each test can compare liveImageObjects before and after.
 */
#include "qz4hal/presentation.h"

#include <gtest/gtest.h>
#include <algorithm>
#include "platform/graphics/images.h"

namespace {

using namespace plat;

// This test program carries the module's artwork as its own resources.
HMODULE thisModule() {
    // FROM_ADDRESS finds the module holding thisModule's own code. UNCHANGED_REFCOUNT means no
    // FreeLibrary is owed afterwards.
    HMODULE module = nullptr;
    EXPECT_TRUE(GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<const char16_t*>(&thisModule), &module));
    return module;
}

struct Shown {
    ImagePixels pixels;
    std::int16_t type = 0;
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
};

// Picture `index`'s icon pixels, type and size; the picture is released before this returns.
Shown show(ULONG index) {
    Shown shown;
    IPicture* picture = nullptr;
    EXPECT_EQ(LoadPresentationPicture(index, &picture, thisModule()), S_OK);
    // On a failed load, show returns an empty Shown, and the callers' size asserts report the
    // failure.
    if (!picture) return shown;
    OLE_HANDLE handle = 0;
    EXPECT_EQ(picture->get_Handle(&handle), S_OK);
    EXPECT_EQ(picture->get_Type(&shown.type), S_OK);
    EXPECT_EQ(picture->get_Width(&shown.width), S_OK);
    EXPECT_EQ(picture->get_Height(&shown.height), S_OK);
    const auto pixels = iconPixels(reinterpret_cast<HICON>(handle));
    EXPECT_TRUE(pixels);
    if (pixels) shown.pixels = *pixels;
    // Release must return 0, meaning show held the only reference. The picture is therefore gone
    // before the leak count is compared.
    EXPECT_EQ(picture->Release(), 0u);
    return shown;
}

TEST(Presentation, CellsAreTheHalvesOfTheStripWithWhiteTransparent) {
    HBITMAP stripHandle = LoadBitmapW(thisModule(), MAKEINTRESOURCEW(IDB_KDX_PRESENTATION));
    ASSERT_NE(stripHandle, nullptr);
    const auto strip = bitmapPixels(stripHandle);
    // The strip bitmap is deleted as soon as its pixels are copied, before the baseline count of
    // image objects is taken.
    ASSERT_TRUE(DeleteObject(stripHandle));
    ASSERT_TRUE(strip);
    ASSERT_EQ(strip->width, 72);
    ASSERT_EQ(strip->height, 36);
    const ImageObjectCounts before = liveImageObjects();
    std::vector<std::uint32_t> cells[2];
    for (ULONG index : {0u, 1u}) {
        SCOPED_TRACE(index);
        const Shown shown = show(index);
        EXPECT_EQ(shown.type, PICTYPE_ICON);
        // 36 pixels are 36/96 inch, and 0.375 inch × 2540 = 952.5 hundredths of a millimetre,
        // which is expected as 953.
        EXPECT_EQ(shown.width, 953);  // 36 pixels at 96 dots per inch
        EXPECT_EQ(shown.height, 953);
        ASSERT_EQ(shown.pixels.width, 36);
        ASSERT_EQ(shown.pixels.height, 36);
        int clear = 0;
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 36; ++x) {
                // Cell index starts at column 36 × index of each 72-pixel row, so cell 1 is the
                // right half of the strip.
                const std::uint32_t source =
                    strip->argb[static_cast<std::size_t>(y * 72 + 36 * static_cast<int>(index) + x)];
                const std::size_t at = static_cast<std::size_t>(y * 36 + x);
                // Only the low 24 colour bits decide whiteness. A white source pixel must come
                // back transparent with argb 0, and any other pixel unchanged.
                const bool white = (source & 0xFFFFFF) == 0xFFFFFF;
                ASSERT_EQ(shown.pixels.transparent[at], white ? 1 : 0) << x << ", " << y;
                ASSERT_EQ(shown.pixels.argb[at], white ? 0u : source) << x << ", " << y;
                clear += white;
            }
        // A picture on white: both kinds of pixel are there.
        EXPECT_GT(clear, 36 * 36 / 4);
        EXPECT_LT(clear, 36 * 36 * 3 / 4);
        cells[index] = shown.pixels.argb;
    }
    EXPECT_NE(cells[0], cells[1]);
    EXPECT_EQ(liveImageObjects(), before);
}

TEST(Presentation, IconIsTheGroupsImageAt48Pixels) {
    const ImageObjectCounts before = liveImageObjects();
    const Shown shown = show(2);
    EXPECT_EQ(shown.type, PICTYPE_ICON);
    // 48 pixels at 96 dots per inch are half an inch, so 0.5 × 2540 = 1270.
    EXPECT_EQ(shown.width, 1270);
    EXPECT_EQ(shown.height, 1270);
    ASSERT_EQ(shown.pixels.width, 48);
    ASSERT_EQ(shown.pixels.height, 48);
    // The 32-bit image: a transparent corner with alpha 0, a solid middle, soft edges in between.
    EXPECT_EQ(shown.pixels.transparent.front(), 1);
    EXPECT_EQ(shown.pixels.argb.front() >> 24, 0u);
    EXPECT_EQ(shown.pixels.argb[static_cast<std::size_t>(30 * 48 + 24)] >> 24, 0xFFu);
    EXPECT_TRUE(std::any_of(shown.pixels.argb.begin(), shown.pixels.argb.end(),
                            [](std::uint32_t px) { return px >> 24 != 0 && px >> 24 != 0xFF; }));
    EXPECT_EQ(liveImageObjects(), before);
}

TEST(Presentation, BadIndexesAndNullOutPointersAreRefused) {
    const ImageObjectCounts before = liveImageObjects();
    for (ULONG index : {3u, 4u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(index);
        // The pointer starts at a non-null address, so the check after the call shows that a
        // refused index writes null into it.
        IPicture* picture = reinterpret_cast<IPicture*>(&index);
        EXPECT_EQ(LoadPresentationPicture(index, &picture, thisModule()), E_INVALIDARG);
        EXPECT_EQ(picture, nullptr);
    }
    EXPECT_EQ(LoadPresentationPicture(0, nullptr, thisModule()), E_POINTER);
    EXPECT_EQ(liveImageObjects(), before);
}

// A module without the artwork: each picture fails with the missing resource and leaves nothing behind.
TEST(Presentation, AModuleWithoutTheArtworkGetsTheMissingResourceError) {
    HMODULE platform = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<const char16_t*>(&ImageList_Create), &platform));
    const ImageObjectCounts before = liveImageObjects();
    for (ULONG index : {0u, 1u, 2u}) {
        SCOPED_TRACE(index);
        IPicture* picture = nullptr;
        EXPECT_EQ(LoadPresentationPicture(index, &picture, platform), HRESULT_FROM_WIN32(1814));
        EXPECT_EQ(picture, nullptr);
    }
    EXPECT_EQ(liveImageObjects(), before);
}

}  // namespace
