/*
 * Checks that taking one button's press from a ButtonTable clears only that entry, and that
 * TakeAll returns all entries and the function number. TakeAll clears the presses but keeps the
 * function number.
 */
#include "lld/core/button_table.h"

#include <gtest/gtest.h>

namespace {

TEST(ButtonTableTest, TakingAnEntryClearsOnlyThatEntry) {
    ButtonTable table;
    const BYTE packet[] = {0xC2, 2, 3, 0, 0, 0, 4};
    table.Record(packet);
    // The long press stays at entry 2 in the later TakeAll, so taking button 3 cleared a different
    // entry.
    EXPECT_EQ(table.TakeButton(3), ButtonTable::kLongPress);
    EXPECT_EQ(table.TakeButton(3), ButtonTable::kNoPress);
    EXPECT_EQ(table.TakeButton(16), ButtonTable::kNoPress);
    EXPECT_EQ(table.FunctionNumber(), 4);

    ButtonTable::Contents expected;
    expected.entries[2] = ButtonTable::kLongPress;
    expected.function = 4;
    EXPECT_EQ(table.TakeAll(), expected);
    // The function number stays for the next poll; the presses do not.
    expected.entries[2] = ButtonTable::kNoPress;
    EXPECT_EQ(table.TakeAll(), expected);
}

}  // namespace
