/*
 * Plays a sheet host in Qt. The constructor lays out a fixed window with a tab control and four
 * buttons. createPages asks the library for the page count and the names, then makes each page on
 * its own child window laid over the tab area. The page windows are siblings of the tab control,
 * so a tab switch only toggles which one is visible. Apply starts disabled until the pageChanged
 * callback reports a change. destroyPages clears the list, so repeated calls from close, the host
 * and the destructor destroy each page once.
 */
#include "tools/kdx-panel-host/property_sheet.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include "platform/com/bstr.h"
#include "tools/kdx-panel-host/qt_window_back_end.h"

namespace {

// A sheet starts at the system's default size; the panel grows it around its pages.
constexpr int kSheetWidth = 360;
constexpr int kSheetHeight = 320;
constexpr int kMargin = 7;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonRow = 40;

}  // namespace

PropertySheet::PropertySheet(const SheetExports& exports, QtWindowBackEnd& windows) : exports_(exports) {
    resize(kSheetWidth, kSheetHeight);
    tab_ = new QTabWidget(this);
    // The tab control sits at (7,7), 346 wide and 273 high, leaving the bottom 40 pixels for the
    // button row.
    tab_->setGeometry(kMargin, kMargin, kSheetWidth - 2 * kMargin, kSheetHeight - kMargin - kButtonRow);
    windows.setTabControl(this, tab_);
    const std::pair<int, const char*> buttons[] = {{1, "OK"}, {2, "Cancel"}, {0x3021, "Apply"}, {9, "Help"}};
    // Four 75-pixel buttons with 5 pixels after each end at the right edge: x starts at 360 - 4 *
    // 80 = 40.
    int x = kSheetWidth - 4 * (kButtonWidth + 5);
    for (const auto& [id, text] : buttons) {
        auto* button = new QPushButton(QString::fromLatin1(text), this);
        button->setGeometry(x, kSheetHeight - kButtonRow + 10, kButtonWidth, kButtonHeight);
        QtWindowBackEnd::setDialogId(button, id);
        x += kButtonWidth + 5;
        if (id == 1)
            connect(button, &QPushButton::clicked, this, [this] {
                applyAll();
                close();
            });
        else if (id == 2)
            connect(button, &QPushButton::clicked, this, &QWidget::close);
        else if (id == 0x3021) {
            apply_ = button;
            apply_->setEnabled(false);
            connect(button, &QPushButton::clicked, this, [this] {
                applyAll();
                apply_->setEnabled(false);
            });
        }
    }
    connect(tab_, &QTabWidget::currentChanged, this, &PropertySheet::showPage);
}

PropertySheet::~PropertySheet() {
    destroyPages();
}

QWidget* PropertySheet::addPageWindow(const QString& name) {
    tab_->addTab(new QWidget, name);
    // The page window lies over the tab control's display area, as a sheet's page windows do.
    const QRect area = tab_->geometry().adjusted(3, tab_->tabBar()->sizeHint().height() + 3, -3, -3);
    auto* window = new QWidget(this);
    window->setGeometry(area);
    window->raise();
    windows_.push_back(window);
    // Asking for the handle gives the window a native id before the panel is handed it.
    QtWindowBackEnd::handleOf(window);
    return window;
}

void PropertySheet::showPage(int index) {
    for (std::size_t i = 0; i < windows_.size(); ++i)
        windows_[i]->setVisible(static_cast<int>(i) == index);
}

const std::vector<PropertySheet::Page>& PropertySheet::createPages(const DeviceEntry& device) {
    const int count = exports_.count();
    std::vector<QString> names;
    for (int type = 0; type < count; ++type) {
        plat::Bstr name;
        names.push_back(exports_.name(type, name.out())
                            ? QString::fromStdU16String(std::u16string(name.view()))
                            : QString::number(type));
    }
    for (int type = 0; type < count; ++type) {
        QWidget* window = addPageWindow(names[type]);
        // The sheet itself is the user pointer that pageChanged receives back.
        if (!exports_.create(type, nullptr, QtWindowBackEnd::handleOf(window), this,
                             device.inprocClsid.c_str(), device.halClsid.c_str(),
                             &PropertySheet::pageChanged)) {
            // A page that fails to create takes its tab and window back out, so tab indexes,
            // windows_ and pages_ stay aligned.
            tab_->removeTab(tab_->count() - 1);
            windows_.pop_back();
            delete window;
            continue;
        }
        pages_.push_back({type, names[type], window});
    }
    // Each new window was raised over the others, so this leaves only the current tab's window
    // visible.
    showPage(tab_->currentIndex());
    return pages_;
}

void PropertySheet::selectPage(int index) {
    tab_->setCurrentIndex(index);
}

void PropertySheet::applyAll() {
    // ApplyChanges reaches every type below the count, including types whose page failed to
    // create.
    for (int type = 0; type < exports_.count(); ++type)
        exports_.apply(type);
}

void PropertySheet::destroyPages() {
    for (const Page& page : pages_)
        exports_.destroy(page.type);
    pages_.clear();
}

void PropertySheet::closeEvent(QCloseEvent* event) {
    destroyPages();
    event->accept();
}

void PropertySheet::pageChanged(void* user, int changed) {
    // A zero flag leaves Apply as it is; only a change enables it.
    if (changed) static_cast<PropertySheet*>(user)->apply_->setEnabled(true);
}
