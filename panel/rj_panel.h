#pragma once
#include <QFrame>
#include <QWidget>

// A panel the host embeds: it tells the host when it is shown, hidden or resized. User-interface thread.
class RJPanel : public QWidget {
    Q_OBJECT
  public:
    explicit RJPanel(QWidget* parent = nullptr) : QWidget(parent) {}

  signals:
    void shown();
    void hidden();
    void resized();
    void viewChanged(bool _bIsDisplayed);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// A frame with a meta-object of its own and no methods; kept for the hosts that name the class.
class RJFrame : public QFrame {
    Q_OBJECT
  public:
    explicit RJFrame(QWidget* parent = nullptr) : QFrame(parent) {}
};
