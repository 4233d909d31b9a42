#pragma once
#include <filesystem>
#include <ostream>
#include <string>

class QWidget;

// Writes `page` as it paints into `folder`/`name`.png and says so on `out` with the picture's size
// ("page <name> <width>x<height> <file>"); false, said on `out` too, when the file cannot be written.
bool WritePageShot(QWidget& page, const std::filesystem::path& folder, const std::string& name,
                   std::ostream& out);
// Prints "cut <name> <object> <width>x<height> needs <width>x<height>: <text>" for each widget that `page`
// shows and that is smaller than its content: a label, button or combo box whose text does not fit (a
// wrapping label by the height its width needs), any widget reaching beyond its parent, and the page below
// its layout's minimum. The count of such widgets.
int PrintCutWidgets(const QWidget& page, const std::string& name, std::ostream& out);
// Prints the device page's serial-number, firmware and settings-title labels found under `root`, when it
// has them: "serial number: <text>", "firmware: <text>" and "settings: <text>".
void PrintDeviceLabels(const QWidget& root, std::ostream& out);
