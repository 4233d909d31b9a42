#pragma once
#include <filesystem>
#include <ostream>
#include <string>

class QWidget;

// Writes `page` as it paints into `folder`/`name`.png and says so on `out` with the picture's size
// ("page <name> <width>x<height> <file>"); false, said on `out` too, when the file cannot be written.
bool WritePageShot(QWidget& page, const std::filesystem::path& folder, const std::string& name,
                   std::ostream& out);
// Prints the device page's serial-number and firmware labels found under `root`, when it has them:
// "serial number: <text>" and "firmware: <text>".
void PrintDeviceLabels(const QWidget& root, std::ostream& out);
