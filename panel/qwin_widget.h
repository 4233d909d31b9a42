#pragma once
#include <QWidget>
#include "platform/base/types.h"

// A Qt top-level widget shown inside a native window of the host (a property sheet's page window). When
// that window is a widget of this process, the widget becomes its child; otherwise it only records it,
// and the window layer places the two. User-interface thread only.
class QWinWidget : public QWidget {
    Q_OBJECT

  public:
    explicit QWinWidget(plat::HWND parentWindow);

    plat::HWND parentWindow() const { return parentWindow_; }
    // Embedded in a widget of this process, it still takes its content's size when first shown, as the
    // top-level widget it stands for does.
    void setVisible(bool visible) override;

  private:
    plat::HWND parentWindow_;
};
