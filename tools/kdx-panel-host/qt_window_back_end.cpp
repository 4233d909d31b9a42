/*
 * Answers the panel's window calls from Qt widgets. A handle is a widget's native id, turned back
 * into a widget with QWidget::find, so a handle that is not a widget of this process fails the
 * call. The host registers the sheet's tab control and each button's dialog id beforehand through
 * setTabControl and setDialogId.
 */
#include "tools/kdx-panel-host/qt_window_back_end.h"

#include <QVariant>

namespace {

constexpr char kDialogId[] = "kdxDialogItemId";
// The width and height of a dialog frame, as a desktop of this program's scale has them.
constexpr int kDialogFrame = 3;

QWidget* widgetOf(plat::HWND window) {
    return window ? QWidget::find(reinterpret_cast<WId>(window)) : nullptr;
}

}  // namespace

plat::HWND QtWindowBackEnd::handleOf(QWidget* widget) {
    return widget ? reinterpret_cast<plat::HWND>(widget->winId()) : nullptr;
}

void QtWindowBackEnd::setTabControl(QWidget* sheet, QWidget* tab) {
    tabs_[handleOf(sheet)] = tab;
}

void QtWindowBackEnd::setDialogId(QWidget* widget, int id) {
    widget->setProperty(kDialogId, id);
}

bool QtWindowBackEnd::parent(plat::HWND window, plat::HWND& parent) {
    QWidget* w = widgetOf(window);
    if (!w) return false;
    // A top-level widget reports a null parent even when Qt gives it one.
    parent = w->isWindow() ? nullptr : handleOf(w->parentWidget());
    return true;
}

plat::LRESULT QtWindowBackEnd::sendMessage(plat::HWND window, plat::UINT message, plat::WPARAM,
                                           plat::LPARAM) {
    if (message != plat::PSM_GETTABCONTROL) return 0;
    const auto it = tabs_.find(window);
    // A sheet with no registered tab, or whose tab widget is gone so the QPointer reads null,
    // answers 0.
    return it == tabs_.end() || !it->second ? 0 : reinterpret_cast<plat::LRESULT>(handleOf(it->second));
}

bool QtWindowBackEnd::windowRect(plat::HWND window, plat::RECT& rect) {
    QWidget* w = widgetOf(window);
    if (!w) return false;
    const QPoint origin = w->mapToGlobal(QPoint(0, 0));
    rect = {origin.x(), origin.y(), origin.x() + w->width(), origin.y() + w->height()};
    return true;
}

bool QtWindowBackEnd::setWindowPos(plat::HWND window, plat::HWND, int x, int y, int cx, int cy,
                                   plat::UINT flags) {
    QWidget* w = widgetOf(window);
    if (!w) return false;
    // The insert-after window is ignored; only the move, size and show flags act.
    if (!(flags & plat::SWP_NOMOVE)) w->move(x, y);
    if (!(flags & plat::SWP_NOSIZE)) w->resize(cx, cy);
    if (flags & plat::SWP_SHOWWINDOW) w->show();
    return true;
}

int QtWindowBackEnd::systemMetrics(int index) {
    return index == plat::SM_CXDLGFRAME || index == plat::SM_CYDLGFRAME ? kDialogFrame : 0;
}

plat::HWND QtWindowBackEnd::dlgItem(plat::HWND dialog, int id) {
    QWidget* w = widgetOf(dialog);
    if (!w) return nullptr;
    // Only direct children are searched. A widget without the property reads as id 0, so asking
    // for id 0 can match any unnumbered child.
    for (QWidget* child : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->property(kDialogId).toInt() == id) return handleOf(child);
    return nullptr;
}

bool QtWindowBackEnd::clientOrigin(plat::HWND window, plat::POINT& origin) {
    QWidget* w = widgetOf(window);
    if (!w) return false;
    const QPoint p = w->mapToGlobal(QPoint(0, 0));
    origin = {p.x(), p.y()};
    return true;
}

bool QtWindowBackEnd::lockWindowUpdate(plat::HWND window) {
    // Only one widget is locked at a time: locking another, or passing null, first re-enables the
    // previous one. Null returns true, as an unlock.
    if (locked_) locked_->setUpdatesEnabled(true);
    locked_ = widgetOf(window);
    if (locked_) locked_->setUpdatesEnabled(false);
    return !window || locked_;
}

bool QtWindowBackEnd::invalidateRect(plat::HWND window, const plat::RECT*, bool) {
    QWidget* w = widgetOf(window);
    if (w) w->update();
    return w != nullptr;
}

bool QtWindowBackEnd::setWindowText(plat::HWND window, const char16_t* text) {
    QWidget* w = widgetOf(window);
    if (w) w->setWindowTitle(QString::fromStdU16String(text ? text : u""));
    return w != nullptr;
}
