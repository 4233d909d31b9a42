/*
 * Each handler runs QWidget's first, then emits its signals; viewChanged carries true on show and
 * false on hide.
 */
#include "panel/rj_panel.h"

void RJPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    emit shown();
    emit viewChanged(true);
}

void RJPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit hidden();
    emit viewChanged(false);
}

void RJPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit resized();
}
