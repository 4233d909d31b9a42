/*
 * Resizes a property sheet's page window to hold a Qt page, and grows the tab control, the sheet
 * and its buttons when the page does not fit. The sheet, tab and page window rectangles are read
 * in screen coordinates before anything moves, and the page size comes from Qt. After the tab is
 * resized, its actual growth is applied to the sheet and the buttons, so all of them move by the
 * same amount. Redrawing stays locked until both paths finish.
 */
#include "panel/sheet_fitting.h"

#include <QWidget>
#include <algorithm>
#include "platform/windows/window_calls.h"
#include "support/suite_types.h"

namespace {

// Each resize or move keeps the stacking order and shows the window.
constexpr UINT kShow = plat::SWP_NOZORDER | plat::SWP_SHOWWINDOW;
// The sheet's buttons: OK, Cancel, Apply and Help.
constexpr int kSheetButtons[] = {1, 2, 0x3021, 9};

LONG Width(const plat::RECT& r) {
    return r.right - r.left;
}
LONG Height(const plat::RECT& r) {
    return r.bottom - r.top;
}

}  // namespace

void FitSheetAroundPage(plat::HWND pageWindow, QWidget& page) {
    plat::HWND sheet = plat::GetParent(pageWindow);
    plat::LockWindowUpdate(sheet);
    plat::HWND tab = reinterpret_cast<plat::HWND>(plat::SendMessageW(sheet, plat::PSM_GETTABCONTROL, 0, 0));
    plat::RECT s{}, t{}, p{};
    plat::GetWindowRect(sheet, &s);
    plat::GetWindowRect(tab, &t);
    const QRect q(page.mapToGlobal(QPoint(0, 0)), page.size());
    plat::GetWindowRect(pageWindow, &p);

    plat::SetWindowPos(pageWindow, nullptr, 0, 0, q.width() + 12, q.height(), kShow | plat::SWP_NOMOVE);
    page.move(6, 6);

    // Both sizes are checked against the tab's own size, with the page window's offset from the
    // tab's corner and a dialog frame added.
    const LONG wantedWidth = q.width() + 12 + plat::GetSystemMetrics(plat::SM_CXDLGFRAME) + (t.left - p.left);
    const LONG wantedHeight = q.height() + plat::GetSystemMetrics(plat::SM_CYDLGFRAME) + (t.top - p.top);
    if (wantedWidth <= Width(t) && wantedHeight <= Height(t)) {
        plat::LockWindowUpdate(nullptr);
        return;
    }
    plat::SetWindowPos(tab, nullptr, 0, 0, std::max(Width(t), wantedWidth), std::max(Height(t), wantedHeight),
                       kShow | plat::SWP_NOMOVE);
    plat::RECT grown{};
    plat::GetWindowRect(tab, &grown);
    // The sheet and buttons follow how far the tab actually grew, which is read back after the
    // resize.
    const LONG dx = grown.right - t.right;
    const LONG dy = grown.bottom - t.bottom;
    plat::SetWindowPos(sheet, nullptr, 0, 0, Width(s) + dx, Height(s) + dy, kShow | plat::SWP_NOMOVE);
    for (int id : kSheetButtons) {
        plat::HWND button = plat::GetDlgItem(sheet, id);
        if (!button) continue;
        plat::RECT r{};
        plat::GetWindowRect(button, &r);
        plat::POINT corner{r.left, r.top};
        // Each button's corner is turned into the sheet's client coordinates, then moved down and
        // right by the same growth.
        plat::ScreenToClient(sheet, &corner);
        plat::SetWindowPos(button, nullptr, corner.x + dx, corner.y + dy, 0, 0, kShow | plat::SWP_NOSIZE);
    }
    plat::LockWindowUpdate(nullptr);
    plat::InvalidateRect(sheet, nullptr, TRUE);
}
