#include "panel/qwin_widget.h"

QWinWidget::QWinWidget(plat::HWND parentWindow) : QWidget(nullptr), parentWindow_(parentWindow) {
    if (QWidget* host = QWidget::find(reinterpret_cast<WId>(parentWindow))) setParent(host);
}
