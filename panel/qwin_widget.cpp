/*
 * Embeds a Qt widget in a native host window, parenting it to the matching widget of this process
 * when one exists.
 */
#include "panel/qwin_widget.h"

QWinWidget::QWinWidget(plat::HWND parentWindow) : QWidget(nullptr), parentWindow_(parentWindow) {
    if (QWidget* host = QWidget::find(reinterpret_cast<WId>(parentWindow))) setParent(host);
}

void QWinWidget::setVisible(bool visible) {
    if (visible && parentWidget() && !testAttribute(Qt::WA_Resized)) adjustSize();
    QWidget::setVisible(visible);
}
