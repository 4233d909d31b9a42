/*
 * Builds the sheet, tab, page and four buttons in the fake back end. With width 400 the buttons
 * start at x = 180 and sit 80 apart, and the last ends at 495, 5 short of the sheet's right edge.
 */
#include "tests/panel/fake_sheet.h"

namespace kdx::testing {

FakeSheet MakeFakeSheet(plat::FakeWindowBackEnd& windows, plat::LONG width, plat::LONG height) {
    FakeSheet s;
    s.sheet = windows.addWindow(nullptr, {100, 100, 100 + width, 100 + height});
    s.tab = windows.addWindow(s.sheet, {107, 107, 100 + width - 7, 100 + height - 40});
    s.page = windows.addWindow(s.sheet, {109, 130, 100 + width - 9, 100 + height - 42});
    windows.setTabControl(s.sheet, s.tab);
    plat::LONG x = 100 + width - 4 * 80;
    for (int id : {1, 2, 0x3021, 9}) {
        s.buttons.push_back(windows.addWindow(s.sheet, {x, 100 + height - 30, x + 75, 100 + height - 7}, id));
        x += 80;
    }
    return s;
}

}  // namespace kdx::testing
