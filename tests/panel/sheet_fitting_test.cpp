// The property sheet fitted around a Qt page, over the recording window back end.
#include "panel/sheet_fitting.h"
#include <gtest/gtest.h>
#include <QWidget>
#include <memory>
#include "platform/windows/window_back_end_fake.h"
#include "tests/panel/fake_sheet.h"

namespace {

using kdx::testing::FakeSheet;
using kdx::testing::MakeFakeSheet;
using plat::HWND;
using plat::LONG;
using plat::RECT;

class SheetFitting : public ::testing::Test {
  protected:
    // Both dialog-frame metrics are set to 3 before any sheet is built; the 3 in the worked sums
    // of the first test matches this value.
    SheetFitting() {
        fake_->setSystemMetric(plat::SM_CXDLGFRAME, 3);
        fake_->setSystemMetric(plat::SM_CYDLGFRAME, 3);
    }

    // A sheet of `width` x `height` with its tab control, one page window and the four buttons.
    void makeSheet(LONG width, LONG height) {
        // `operator->` of the installed fake yields a pointer to the recording back end, so
        // dereferencing it hands the back end itself to the sheet builder.
        FakeSheet s = MakeFakeSheet(*fake_.operator->(), width, height);
        sheet_ = s.sheet;
        tab_ = s.tab;
        page_ = s.page;
        buttons_ = s.buttons;
    }

    // Stays installed for the whole test. Every window call the fitting code makes goes through
    // it, and it records each call and each window rectangle.
    plat::InstalledFakeWindows fake_;
    // Handles of the built sheet. The fitting code is given only `page_` and must find the others
    // itself.
    HWND sheet_ = nullptr, tab_ = nullptr, page_ = nullptr;
    std::vector<HWND> buttons_;
};

TEST_F(SheetFitting, ASmallSheetGrowsByTheTabControlsGrowthAndItsButtonsMoveAlong) {
    makeSheet(400, 300);
    QWidget page;
    page.resize(500, 350);
    // The button rectangles are saved before fitting, so each button can later be checked to have
    // moved by exactly the sheet's growth and kept its size.
    std::vector<RECT> before;
    for (HWND b : buttons_)
        before.push_back(fake_->rectOf(b));
    FitSheetAroundPage(page_, page);

    EXPECT_EQ(page.pos(), QPoint(6, 6));
    // The page window is placed at 109,130 and is 512 wide, which is the Qt page's 500 plus 6 on
    // each side, and 350 high.
    EXPECT_EQ(fake_->rectOf(page_), (RECT{109, 130, 109 + 512, 130 + 350}));
    // Wanted: 500 + 12 + 3 + (107 - 109) = 513 wide, 350 + 3 + (107 - 130) = 330 high.
    EXPECT_EQ(fake_->rectOf(tab_), (RECT{107, 107, 107 + 513, 107 + 330}));
    // The growth is dx = 127 and dy = 77. The sheet and every button move or grow by exactly these
    // amounts.
    const LONG dx = 513 - 386, dy = 330 - 253;  // the tab control was 386 x 253
    // The sheet keeps its top-left corner at 100,100. Its right edge goes from 500 to 627 and its
    // bottom from 400 to 477.
    EXPECT_EQ(fake_->rectOf(sheet_), (RECT{100, 100, 500 + dx, 400 + dy}));
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        SCOPED_TRACE(i);
        const RECT& b = before[i];
        EXPECT_EQ(fake_->rectOf(buttons_[i]), (RECT{b.left + dx, b.top + dy, b.right + dx, b.bottom + dy}));
        EXPECT_TRUE(fake_->isShown(buttons_[i]));
    }
    // No window is left locked against updates once fitting returns.
    EXPECT_EQ(fake_->locked(), nullptr);
    // The call log fixes the order: the page window's parent is looked up first, the sheet is then
    // locked against updates, and the last call repaints all of the sheet with erase.
    EXPECT_EQ(fake_->calls().front(), "GetParent " + plat::windowName(page_));
    EXPECT_EQ(fake_->calls()[1], "LockWindowUpdate " + plat::windowName(sheet_));
    EXPECT_EQ(fake_->calls().back(), "InvalidateRect " + plat::windowName(sheet_) + " all erase");
}

// An 800 x 700 sheet already has room for a 500 x 350 page, so only the page window is placed, at
// the same rectangle as in the small case.
TEST_F(SheetFitting, ALargeSheetIsNotResized) {
    makeSheet(800, 700);
    QWidget page;
    page.resize(500, 350);
    const RECT sheet = fake_->rectOf(sheet_), tab = fake_->rectOf(tab_);
    FitSheetAroundPage(page_, page);
    EXPECT_EQ(fake_->rectOf(sheet_), sheet);
    EXPECT_EQ(fake_->rectOf(tab_), tab);
    EXPECT_EQ(fake_->rectOf(page_), (RECT{109, 130, 109 + 512, 130 + 350}));
    EXPECT_EQ(fake_->locked(), nullptr);
    // When nothing grows, unlocking is the last call, with no repaint after it.
    EXPECT_EQ(fake_->calls().back(), "LockWindowUpdate 0x0");
}

TEST_F(SheetFitting, OnlyTheDimensionThatIsTooSmallGrows) {
    makeSheet(800, 300);
    QWidget page;
    page.resize(500, 350);
    FitSheetAroundPage(page_, page);
    // Only the height grows. The tab control's right edge stays at 893 and its bottom becomes 107
    // + 330.
    EXPECT_EQ(fake_->rectOf(tab_), (RECT{107, 107, 893, 107 + 330}));
    // The sheet's right edge stays at 900, and its bottom grows by the same 77 the tab control
    // grew.
    EXPECT_EQ(fake_->rectOf(sheet_), (RECT{100, 100, 900, 400 + 330 - 253}));
}

}  // namespace
