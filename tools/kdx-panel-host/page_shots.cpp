/*
 * Grabs a panel page as a PNG and reports problems as text lines on a stream: widgets too small
 * for their content, widgets that stick out of their parent, and the device page's identifying
 * labels. NeededSize and TextOf know only QLabel, QAbstractButton and QComboBox. Any other widget
 * can be flagged only by the parent-overflow test.
 */
#include "tools/kdx-panel-host/page_shots.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPixmap>
#include <QWidget>
#include <system_error>

namespace {

// The size `widget` needs to show all of itself, given the width it has for a wrapping label.
QSize NeededSize(const QWidget& widget) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        // The label's current width is taken as given, and only the height that width needs is
        // required; width 0 can never flag it.
        if (label->wordWrap()) return {0, label->heightForWidth(label->width())};
        return label->sizeHint();
    }
    if (qobject_cast<const QAbstractButton*>(&widget) || qobject_cast<const QComboBox*>(&widget))
        return widget.sizeHint();
    // A default QSize is -1x-1, so the width and height tests never fire for other widgets.
    return {};
}

QString TextOf(const QWidget& widget) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) return button->text();
    if (const auto* box = qobject_cast<const QComboBox*>(&widget)) return box->currentText();
    return {};
}

void PrintCut(const std::string& name, const QWidget& widget, QSize needed, std::ostream& out) {
    out << "cut " << name << ' ' << widget.objectName().toStdString() << ' ' << widget.width() << 'x'
        << widget.height() << " needs " << needed.width() << 'x' << needed.height() << ": "
        << TextOf(widget).simplified().toStdString() << '\n';
}

}  // namespace

bool WritePageShot(QWidget& page, const std::filesystem::path& folder, const std::string& name,
                   std::ostream& out) {
    std::error_code ec;
    // A failure to create the folder is ignored here; it surfaces as the save below failing.
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::path file = folder / (name + ".png");
    const QPixmap shot = page.grab();
    if (!shot.save(QString::fromStdString(file.string()), "PNG")) {
        out << "page " << name << " not written to " << file.string() << '\n';
        return false;
    }
    out << "page " << name << ' ' << shot.width() << 'x' << shot.height() << ' ' << file.string() << '\n';
    return true;
}

int PrintCutWidgets(const QWidget& page, const std::string& name, std::ostream& out) {
    int count = 0;
    // The page is judged against its layout's minimum size hint rather than its preferred size.
    if (page.width() < page.minimumSizeHint().width() || page.height() < page.minimumSizeHint().height()) {
        PrintCut(name, page, page.minimumSizeHint(), out);
        ++count;
    }
    // findChildren searches recursively, so nested widgets are checked too, and isVisibleTo skips
    // those hidden relative to the page.
    for (const QWidget* widget : page.findChildren<const QWidget*>()) {
        if (!widget->isVisibleTo(&page)) continue;
        const QSize needed = NeededSize(*widget);
        const QWidget* parent = widget->parentWidget();
        if (widget->width() < needed.width() || widget->height() < needed.height() ||
            (parent && !parent->rect().contains(widget->geometry()))) {
            // The printed need is never smaller than the current size. For example, a 100x20
            // button that needs 80x20 but lies outside its parent prints "needs 100x20".
            PrintCut(name, *widget, needed.expandedTo(widget->size()), out);
            ++count;
        }
    }
    return count;
}

void PrintDeviceLabels(const QWidget& root, std::ostream& out) {
    const std::pair<const char*, const char*> labels[] = {{"m_lblScnrCfgSerNumVal", "serial number"},
                                                          {"m_lblScnrCfgFwVersionVal", "firmware"},
                                                          {"m_lblSettings", "settings"}};
    for (const auto& [objectName, title] : labels)
        if (const auto* label = root.findChild<const QLabel*>(QLatin1String(objectName)))
            out << title << ": " << label->text().toStdString() << '\n';
}
