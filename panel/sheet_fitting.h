#pragma once
#include "platform/base/types.h"

class QWidget;

// Fits the property sheet around a Qt page: `pageWindow` is the sheet's page window that holds `page`
// (the page's top-level widget, its rectangle read from Qt). The page window takes the page's size plus a
// 6-pixel margin on both sides and the page moves to (6, 6) in it; when the tab control is too small for
// that, it grows, the sheet grows by the same amount and the OK, Cancel, Apply and Help buttons move with
// it. The sheet's redrawing is locked meanwhile. User-interface thread only.
void FitSheetAroundPage(plat::HWND pageWindow, QWidget& page);
