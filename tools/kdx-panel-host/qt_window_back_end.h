#pragma once
#include <QPointer>
#include <QWidget>
#include <map>
#include "platform/windows/window_calls.h"

// The window layer over this program's own Qt widgets: a window handle is a widget's native id, so the
// panel's embedding widget finds its page window as a widget of this process. Rectangles are the widgets'
// geometry in screen coordinates, each widget's client area its whole rectangle. GUI thread only.
class QtWindowBackEnd final : public plat::WindowBackEnd {
  public:
    static plat::HWND handleOf(QWidget* widget);
    // The tab control a sheet answers PSM_GETTABCONTROL with.
    void setTabControl(QWidget* sheet, QWidget* tab);

    bool parent(plat::HWND window, plat::HWND& parent) override;
    plat::LRESULT sendMessage(plat::HWND window, plat::UINT message, plat::WPARAM wParam,
                              plat::LPARAM lParam) override;
    bool windowRect(plat::HWND window, plat::RECT& rect) override;
    bool setWindowPos(plat::HWND window, plat::HWND insertAfter, int x, int y, int cx, int cy,
                      plat::UINT flags) override;
    int systemMetrics(int index) override;
    plat::HWND dlgItem(plat::HWND dialog, int id) override;
    bool clientOrigin(plat::HWND window, plat::POINT& origin) override;
    bool lockWindowUpdate(plat::HWND window) override;
    bool invalidateRect(plat::HWND window, const plat::RECT* rect, bool erase) override;
    bool setWindowText(plat::HWND window, const char16_t* text) override;

    // The dialog item id a widget answers GetDlgItem with.
    static void setDialogId(QWidget* widget, int id);

  private:
    std::map<plat::HWND, QPointer<QWidget>> tabs_;
    QPointer<QWidget> locked_;
};
