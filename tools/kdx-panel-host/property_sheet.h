#pragma once
#include <QWidget>
#include <memory>
#include <vector>
#include "panel/hw_prop_page_exports.h"
#include "tools/kdx-panel-host/device_entry.h"

class QPushButton;
class QTabWidget;
class QtWindowBackEnd;

// The panel's entry points as a sheet host finds them in the library.
struct SheetExports {
    GetHWPPCountFunction count = nullptr;
    GetHWPPNameFunction name = nullptr;
    CreateHWPropPageFunction create = nullptr;
    ApplyChangesFunction apply = nullptr;
    DestroyHWPropPageFunction destroy = nullptr;
};

// A property sheet of our own in place of the system's: a tab control, one page window per page over it,
// and the OK, Cancel, Apply and Help buttons with the dialog ids 1, 2, 0x3021 and 9, all reached by the
// panel through the window layer. It calls the panel's entry points in a sheet host's order. GUI thread
// only.
class PropertySheet final : public QWidget {
  public:
    struct Page {
        int type;
        QString name;
        QWidget* window;
    };

    PropertySheet(const SheetExports& exports, QtWindowBackEnd& windows);
    // Destroys the pages still shown.
    ~PropertySheet() override;

    // The count, each type's name, then one page per type on the device's classes; the pages made.
    const std::vector<Page>& createPages(const DeviceEntry& device);
    // ApplyChanges for every type.
    void applyAll();
    // One DestroyHWPropPage for each page made.
    void destroyPages();
    // Brings the page made `index`-th to the front, as a click on its tab does.
    void selectPage(int index);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    static void pageChanged(void* user, int changed);
    QWidget* addPageWindow(const QString& name);
    void showPage(int index);

    SheetExports exports_;
    QTabWidget* tab_ = nullptr;
    QPushButton* apply_ = nullptr;
    std::vector<QWidget*> windows_;
    std::vector<Page> pages_;
};
