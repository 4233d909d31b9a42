/*
 * Checks the packed field offsets of the TWAIN structures and the byte size twainItemSize gives
 * for each item type code.
 */
#include "qz4hal/twain/twain_defs.h"

#include <gtest/gtest.h>

// The sizes are asserted in the header; these are the offsets a 2-byte packing moves when it is lost.
TEST(TwainDefinitions, FieldsSitAtTheirPackedOffsets) {
    EXPECT_EQ(offsetof(TW_IDENTITY, Version), 4u);
    // At 50, the 4-byte SupportedGroups lies on no 4-byte boundary, so any wider packing would
    // push it to 52.
    EXPECT_EQ(offsetof(TW_IDENTITY, SupportedGroups), 50u);
    EXPECT_EQ(offsetof(TW_IDENTITY, ProductName), 122u);
    EXPECT_EQ(offsetof(TW_ONEVALUE, Item), 2u);
    EXPECT_EQ(offsetof(TW_RANGE, CurrentValue), 18u);
    EXPECT_EQ(offsetof(TW_CAPABILITY, hContainer), 4u);
    EXPECT_EQ(offsetof(TW_PENDINGXFERS, EOJ), 2u);
    EXPECT_EQ(offsetof(TW_IMAGEMEMXFER, BytesPerRow), 2u);
    EXPECT_EQ(offsetof(TW_IMAGEMEMXFER, Memory), 26u);
    EXPECT_EQ(offsetof(TW_IMAGEINFO, BitsPerPixel), 34u);
    EXPECT_EQ(offsetof(TW_IMAGELAYOUT, DocumentNumber), 16u);
    EXPECT_EQ(offsetof(TW_INFO, Item), 8u);
    // The array starts right after the 4-byte count, and its elements follow one another with no
    // gap between them.
    EXPECT_EQ(offsetof(TW_EXTIMAGEINFO, Info[1]), 4u + sizeof(TW_INFO));
    // On a 64-bit build the entry pointer sits at 4 instead of 8, which shows the 2-byte packing
    // holds for pointer fields too.
    EXPECT_EQ(offsetof(TW_ENTRYPOINT, DSM_Entry), 4u);
}

TEST(TwainDefinitions, ItemSizes) {
    struct Case {
        TW_UINT16 type;
        std::size_t size;
    };
    // The last two codes are ones the function gives no size for, and it reports them as 0.
    constexpr Case kCases[] = {{TWTY_INT8, 1},     {TWTY_INT16, 2},
                               {TWTY_INT32, 4},    {TWTY_UINT8, 1},
                               {TWTY_UINT16, 2},   {TWTY_UINT32, 4},
                               {TWTY_BOOL, 2},     {TWTY_FIX32, 4},
                               {TWTY_FRAME, 16},   {TWTY_STR32, 34},
                               {TWTY_STR64, 66},   {TWTY_STR128, 130},
                               {TWTY_STR255, 256}, {TWTY_HANDLE, sizeof(void*)},
                               {0x0D, 0},          {0x0E, 0}};
    for (const Case& c : kCases)
        EXPECT_EQ(twainItemSize(c.type), c.size) << "type " << c.type;
}
