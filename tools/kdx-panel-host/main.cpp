// kdx-panel-host [--key NNNN] [--plugin] [--screenshot DIR]: shows the settings panel of the scanner whose
// device key is NNNN (0000 unless told), as a property sheet of its own over the panel's plain entry points,
// or with --plugin as the maker's Qt host loads it. With --screenshot every page is written to DIR as a PNG
// once it is filled, the device page's serial number and firmware are printed, and the host ends.
#include <QApplication>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "platform/base/utf.h"
#include "platform/com/apartment.h"
#include "platform/files/module.h"
#include "tools/kdx-panel-host/device_entry.h"
#include "tools/kdx-panel-host/page_shots.h"
#include "tools/kdx-panel-host/plugin_host.h"
#include "tools/kdx-panel-host/property_sheet.h"
#include "tools/kdx-panel-host/qt_window_back_end.h"

namespace {

struct Options {
    std::u16string key = u"0000";
    bool plugin = false;
    std::optional<std::filesystem::path> shots;
};

std::optional<Options> Parse(const std::vector<std::string>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--plugin")
            o.plugin = true;
        else if (a == "--key" && hasValue && args[i + 1].size() == 4 &&
                 args[i + 1].find_first_not_of("0123456789") == std::string::npos)
            o.key = plat::toUtf16(args[++i]);
        else if (a == "--screenshot" && hasValue)
            o.shots = args[++i];
        else
            return std::nullopt;
    }
    return o;
}

// The panel's entry points in the library the device key names; false with the reason on `err`.
bool LoadSheetExports(const std::u16string& library, SheetExports& exports, std::ostream& err) {
    plat::HMODULE module = plat::LoadLibraryW(library.c_str());
    if (!module) {
        err << "kdx-panel-host: " << plat::toUtf8(library) << " not loaded: " << plat::loadErrorText()
            << '\n';
        return false;
    }
    exports.count = reinterpret_cast<GetHWPPCountFunction>(plat::GetProcAddress(module, "GetHWPPCount"));
    exports.name = reinterpret_cast<GetHWPPNameFunction>(plat::GetProcAddress(module, "GetHWPPName"));
    exports.create =
        reinterpret_cast<CreateHWPropPageFunction>(plat::GetProcAddress(module, "CreateHWPropPage"));
    exports.apply = reinterpret_cast<ApplyChangesFunction>(plat::GetProcAddress(module, "ApplyChanges"));
    exports.destroy =
        reinterpret_cast<DestroyHWPropPageFunction>(plat::GetProcAddress(module, "DestroyHWPropPage"));
    if (exports.count && exports.name && exports.create && exports.apply && exports.destroy) return true;
    err << "kdx-panel-host: " << plat::toUtf8(library) << " lacks the property-sheet entry points\n";
    return false;
}

// The sheet road; the library stays loaded until the process ends, as a sheet host keeps it.
int RunSheetHost(const DeviceEntry& device, const std::optional<std::filesystem::path>& shots) {
    SheetExports exports;
    if (!LoadSheetExports(device.configUi, exports, std::cerr)) return 1;
    auto windows = std::make_shared<QtWindowBackEnd>();
    plat::setWindowBackEnd(windows);
    int code = 0;
    {
        PropertySheet sheet(exports, *windows);
        sheet.show();
        const std::vector<PropertySheet::Page> pages = sheet.createPages(device);
        if (pages.empty()) {
            std::cerr << "kdx-panel-host: the panel made no page\n";
            code = 1;
        } else if (shots) {
            for (std::size_t i = 0; i < pages.size(); ++i) {
                const PropertySheet::Page& page = pages[i];
                // Each page is shot in front, laid out as a person sees it.
                sheet.selectPage(static_cast<int>(i));
                QCoreApplication::processEvents();
                QWidget* module = nullptr;
                for (QWidget* child : page.window->findChildren<QWidget*>())
                    if (child->inherits("RJScannerQTModule")) module = child;
                const std::string name = "page-" + std::to_string(page.type);
                if (!module || !WritePageShot(*module, *shots, name, std::cout)) {
                    code = 1;
                    continue;
                }
                PrintCutWidgets(*module, name, std::cout);
                if (page.type == 0) PrintDeviceLabels(*module, std::cout);
            }
        } else {
            code = QApplication::exec();
        }
        sheet.destroyPages();
    }
    plat::setWindowBackEnd(nullptr);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = Parse(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) {
        std::cerr << "usage: kdx-panel-host [--key NNNN] [--plugin] [--screenshot DIR]\n";
        return 2;
    }
    std::string error;
    const std::optional<DeviceEntry> device = ReadDeviceEntry(options->key, error);
    if (!device) {
        std::cerr << "kdx-panel-host: " << error << '\n';
        return 1;
    }
    // Qt sees only the program name: it would read the host's own options as its own ("--plugin" as
    // "-plugin").
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    plat::CoInitialize(nullptr);
    const int code = options->plugin ? RunPluginHost(*device, options->shots, std::cout, std::cerr)
                                     : RunSheetHost(*device, options->shots);
    plat::CoUninitialize();
    return code;
}
