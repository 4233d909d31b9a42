/*
 * Hosts the panel library as a Qt plug-in. Its root object must offer all three module interfaces.
 * It then creates the in-process HAL class and opens the scanner on HAL_CLSID, then hands the guid
 * and HAL to the module before asking for panels; if the open fails, the panels still show, with a
 * null HAL. Panels are reparented into tab pages and handed back before the plug-in object is
 * deleted, and the scanner is closed last.
 */
#include "tools/kdx-panel-host/plugin_host.h"

#include <QApplication>
#include <QPluginLoader>
#include <QTabWidget>
#include <QVBoxLayout>
#include <memory>
#include <vector>
#include "hal/contract/hal_definitions.h"
#include "hal/contract/izrnhal.h"
#include "panel/quv_module_interfaces.h"
#include "platform/base/utf.h"
#include "platform/com/bstr.h"
#include "platform/com/class_objects.h"
#include "platform/com/com_ptr.h"
#include "platform/com/guid.h"
#include "platform/com/variant.h"
#include "platform/files/module.h"
#include "platform/files/virtual_path.h"
#include "tools/kdx-panel-host/page_shots.h"

namespace {

// The native file of the library the module loader finds under `name`; empty when it finds none.
QString LibraryFile(const std::u16string& name) {
    // The library is loaded only to learn its file and is freed again; QPluginLoader loads it
    // afresh by that file.
    plat::HMODULE module = plat::LoadLibraryW(name.c_str());
    if (!module) return {};
    char16_t path[1024] = {};
    const plat::DWORD length = plat::GetModuleFileNameW(module, path, 1024);
    const std::u16string file(path, length);
    plat::FreeLibrary(module);
    // A drive-letter path goes through nativePath. If it maps to nothing, the result is an empty
    // string, which the caller reports as not found.
    if (file.size() > 1 && file[1] == u':') {
        const auto native = plat::nativePath(file);
        return native ? QString::fromStdString(native->string()) : QString();
    }
    return QString::fromStdU16String(file);
}

// Code 14 and 15 without buffers.
plat::HRESULT SendControl(plat::IZRNHAL* hal, plat::LONG code, const std::u16string& text) {
    plat::VARIANT in, out;
    plat::VariantInit(&in);
    plat::VariantInit(&out);
    plat::Bstr input(text), output;
    // An empty text is passed as a null BSTR, not an empty one.
    const plat::HRESULT hr =
        hal->Control(code, text.empty() ? nullptr : input.get(), output.out(), &in, &out);
    plat::VariantClear(&out);
    return hr;
}

// A panel shown in the host's tab, given back to its module before the module goes.
struct ShownPanel {
    QWidget* widget;
    QWidget* parent;
    QWidget* page;  // the tab's page that holds the panel
    QString name;
};

}  // namespace

int RunPluginHost(const DeviceEntry& device, const std::optional<std::filesystem::path>& shots,
                  std::ostream& out, std::ostream& err) {
    const QString file = LibraryFile(device.configUi);
    if (file.isEmpty()) {
        err << "kdx-panel-host: " << plat::toUtf8(device.configUi) << " not found\n";
        return 1;
    }
    QPluginLoader loader(file);
    QObject* object = loader.instance();
    auto* base = qobject_cast<IQuvModuleBase*>(object);
    auto* cfg = qobject_cast<IQuvModuleCfgPanel*>(object);
    auto* doc = qobject_cast<IQuvModuleDocPanel*>(object);
    if (!base || !cfg || !doc) {
        err << "kdx-panel-host: " << file.toStdString()
            << " is no scanner module: " << loader.errorString().toStdString() << '\n';
        return 1;
    }

    plat::ComPtr<plat::IZRNHAL> hal;
    plat::CLSID clsid{};
    plat::HRESULT hr = plat::CLSIDFromString(device.inprocClsid.c_str(), &clsid);
    if (plat::SUCCEEDED(hr))
        hr = plat::CoCreateInstance(clsid, nullptr, plat::CLSCTX_ALL, plat::IID_IZRNHAL, hal.outVoid());
    if (plat::SUCCEEDED(hr))
        hr = SendControl(hal.get(), ZRNHAL_CC_OPEN_SCANNER, OpenScannerDocument(device.halClsid));
    // Only S_OK counts as opened. Any other result, other success codes included, drops the HAL so
    // the module is given null.
    if (hr != plat::S_OK) {
        err << "kdx-panel-host: the scanner did not open (" << hr << "); the panels show no device\n";
        hal.reset();
    }

    QString guid = QString::fromStdU16String(device.halClsid);
    base->setGuid(guid);
    base->setModule_Instance(hal.get());

    QTabWidget window;
    window.setWindowTitle(QString::fromStdU16String(device.friendlyName));
    std::vector<ShownPanel> panels;
    for (const auto& [widget, name, shot] :
         {std::tuple{cfg->getCfgPanelUI(0), cfg->getCfgPanelTabName(0), "config-panel"},
          std::tuple{doc->getDocPanelUI(0), doc->getDocPanelTabName(0), "document-panel"}}) {
        // A null widget adds no tab, so panels[i] stays aligned with tab i for the shot loop.
        if (!widget) continue;
        // The panel's layout has no margins of its own: the tab's page gives it the usual ones, so its
        // buttons keep clear of the tab's frame.
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        // The old parent is kept so the widget can be given back before teardown. Otherwise it
        // would be deleted along with the tab's page.
        QWidget* parent = widget->parentWidget();
        layout->addWidget(widget);
        panels.push_back({widget, parent, page, QString::fromLatin1(shot)});
        window.addTab(page, name);
    }
    window.show();
    int code = 0;
    if (shots) {
        // The first pass lets the new window lay out; each tab switch then gets its own pass
        // before its grab.
        QCoreApplication::processEvents();
        for (std::size_t i = 0; i < panels.size(); ++i) {
            const ShownPanel& panel = panels[i];
            window.setCurrentIndex(static_cast<int>(i));
            QCoreApplication::processEvents();
            if (!WritePageShot(*panel.page, *shots, panel.name.toStdString(), out)) {
                code = 1;
                continue;
            }
            PrintCutWidgets(*panel.page, panel.name.toStdString(), out);
        }
        // The labels are searched across all tabs at once, after every shot.
        PrintDeviceLabels(window, out);
    } else {
        code = QApplication::exec();
    }

    for (const ShownPanel& panel : panels)
        panel.widget->setParent(panel.parent);
    delete object;
    // The scanner is closed only if it opened, and only after the module that used the HAL is
    // deleted.
    if (hal) SendControl(hal.get(), ZRNHAL_CC_CLOSE_SCANNER, {});
    return code;
}
