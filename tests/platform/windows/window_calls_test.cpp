// The window calls over the installed back end, and the recording fake tests use.
#include <gtest/gtest.h>
#include <memory>
#include "platform/base/last_error.h"
#include "platform/windows/window_back_end_fake.h"

namespace {

using plat::HWND;
using plat::RECT;

// Each test gets the recording fake installed for its duration through this member.
class WindowCalls : public ::testing::Test {
  protected:
    plat::InstalledFakeWindows fake_;
};

TEST(WindowCallsWithoutBackEnd, FailWith1400) {
    // Removes the back end and keeps the one in place, to be put back at the end for later tests.
    const auto previous = plat::setWindowBackEnd(nullptr);
    RECT rect{1, 2, 3, 4};
    // Clearing the error first shows that the failing call sets 1400 itself.
    plat::SetLastError(0);
    EXPECT_FALSE(plat::GetWindowRect(reinterpret_cast<HWND>(1), &rect));
    EXPECT_EQ(plat::GetLastError(), 1400u);
    // A failed call leaves the output rect as it was.
    EXPECT_EQ(rect, (RECT{1, 2, 3, 4}));
    EXPECT_EQ(plat::GetParent(reinterpret_cast<HWND>(1)), nullptr);
    EXPECT_FALSE(plat::SetWindowPos(reinterpret_cast<HWND>(1), nullptr, 0, 0, 1, 1, plat::SWP_NOZORDER));
    EXPECT_EQ(plat::GetSystemMetrics(plat::SM_CXDLGFRAME), 0);
    EXPECT_FALSE(plat::SetWindowTextW(reinterpret_cast<HWND>(1), u"x"));
    plat::setWindowBackEnd(previous);
}

TEST_F(WindowCalls, ChildrenMoveInTheirParentsClientCoordinatesAndKeepWhatTheFlagsSay) {
    // Rects are given in screen coordinates; the sheet's client origin is at 100,50.
    HWND sheet = fake_->addWindow(nullptr, {100, 50, 500, 450});
    HWND button = fake_->addWindow(sheet, {400, 400, 475, 423}, 1);
    EXPECT_EQ(plat::GetParent(button), sheet);
    EXPECT_EQ(plat::GetParent(sheet), nullptr);
    EXPECT_EQ(plat::GetDlgItem(sheet, 1), button);
    EXPECT_EQ(plat::GetDlgItem(sheet, 2), nullptr);

    // Moving to 10,20 in the sheet's client space puts the button at screen 110,70, and NOSIZE
    // keeps its 75 by 23 size, hence 185,93.
    ASSERT_TRUE(plat::SetWindowPos(button, nullptr, 10, 20, 0, 0,
                                   plat::SWP_NOZORDER | plat::SWP_NOSIZE | plat::SWP_SHOWWINDOW));
    EXPECT_EQ(fake_->rectOf(button), (RECT{110, 70, 185, 93}));
    EXPECT_TRUE(fake_->isShown(button));
    // NOMOVE keeps 110,70, and the new 30 by 40 size gives 140,110.
    ASSERT_TRUE(plat::SetWindowPos(button, nullptr, 0, 0, 30, 40, plat::SWP_NOZORDER | plat::SWP_NOMOVE));
    EXPECT_EQ(fake_->rectOf(button), (RECT{110, 70, 140, 110}));

    plat::POINT point{120, 75};
    ASSERT_TRUE(plat::ScreenToClient(sheet, &point));
    EXPECT_EQ(point, (plat::POINT{20, 25}));
    plat::POINT points[2] = {{0, 0}, {5, 5}};
    // The result packs the shift between the two client origins, 10 across in the low word and 20
    // down in the high word; each point moves by it.
    EXPECT_EQ(plat::MapWindowPoints(button, sheet, points, 2), (20 << 16) | 10);
    EXPECT_EQ(points[0], (plat::POINT{10, 20}));
    EXPECT_EQ(points[1], (plat::POINT{15, 25}));
    // From the screen to the sheet the shift is -100,-50, each half kept to 16 bits in the packed
    // result.
    EXPECT_EQ(plat::MapWindowPoints(nullptr, sheet, points, 1), ((-50 & 0xFFFF) << 16) | (-100 & 0xFFFF));
}

TEST_F(WindowCalls, TheFakeAnswersTheTabControlAndRecordsEveryCall) {
    HWND sheet = fake_->addWindow(nullptr, {0, 0, 10, 10});
    HWND tab = fake_->addWindow(sheet, {1, 1, 9, 9});
    fake_->setTabControl(sheet, tab);
    fake_->setSystemMetric(plat::SM_CXDLGFRAME, 3);
    // The fake answers the tab control message with the window set above.
    EXPECT_EQ(reinterpret_cast<HWND>(plat::SendMessageW(sheet, plat::PSM_GETTABCONTROL, 0, 0)), tab);
    EXPECT_EQ(plat::GetSystemMetrics(plat::SM_CXDLGFRAME), 3);
    EXPECT_TRUE(plat::LockWindowUpdate(sheet));
    // While the sheet is locked no other window can be.
    EXPECT_FALSE(plat::LockWindowUpdate(tab));  // one window at a time
    EXPECT_EQ(fake_->locked(), sheet);
    EXPECT_TRUE(plat::LockWindowUpdate(nullptr));
    EXPECT_TRUE(plat::InvalidateRect(sheet, nullptr, plat::TRUE));
    EXPECT_TRUE(plat::SetWindowTextW(sheet, u"Telqa Orvandel Properties"));
    EXPECT_EQ(fake_->textOf(sheet), u"Telqa Orvandel Properties");
    // Only calls through the window functions are logged, handles in hex as the fake hands them
    // out, 0x1 for the sheet and 0x2 for the tab; adding windows and setting the fake's answers
    // are not logged.
    EXPECT_EQ(fake_->calls(),
              (std::vector<std::string>{"SendMessageW 0x1 0x474 0 0", "GetSystemMetrics 7",
                                        "LockWindowUpdate 0x1", "LockWindowUpdate 0x2",
                                        "LockWindowUpdate 0x0", "InvalidateRect 0x1 all erase",
                                        "SetWindowTextW 0x1 Telqa Orvandel Properties"}));
    plat::SetLastError(0);
    RECT rect{};
    // A handle the fake never made fails with the same 1400 as having no back end.
    EXPECT_FALSE(plat::GetWindowRect(reinterpret_cast<HWND>(99), &rect));
    EXPECT_EQ(plat::GetLastError(), 1400u);
}

}  // namespace
