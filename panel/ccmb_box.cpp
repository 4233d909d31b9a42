/*
 * Moves the shown popup frame to the global point one pixel below the box's bottom-left corner.
 */
#include "panel/ccmb_box.h"

#include <QFrame>

void CCmbBox::showPopup() {
    QComboBox::showPopup();
    QFrame* popup = findChild<QFrame*>();
    if (!popup) return;
    const QWidget* native = nativeParentWidget();
    const QPoint local = mapTo(native ? native : window(), rect().bottomLeft() + QPoint(0, 1));
    const QPoint global = (native ? native : window())->mapToGlobal(local);
    popup->move(global);
}
