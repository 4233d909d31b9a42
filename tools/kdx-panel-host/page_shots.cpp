#include "tools/kdx-panel-host/page_shots.h"

#include <QLabel>
#include <QPixmap>
#include <QWidget>
#include <system_error>

bool WritePageShot(QWidget& page, const std::filesystem::path& folder, const std::string& name,
                   std::ostream& out) {
    std::error_code ec;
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

void PrintDeviceLabels(const QWidget& root, std::ostream& out) {
    const std::pair<const char*, const char*> labels[] = {{"m_lblScnrCfgSerNumVal", "serial number"},
                                                          {"m_lblScnrCfgFwVersionVal", "firmware"}};
    for (const auto& [objectName, title] : labels)
        if (const auto* label = root.findChild<const QLabel*>(QLatin1String(objectName)))
            out << title << ": " << label->text().toStdString() << '\n';
}
