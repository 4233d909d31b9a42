/*
 * Backs the exported property-sheet entry points with one process-wide host. CreatePage connects
 * the shared HAL when none is held, opening the scanner. It plugs a Qt application into the host
 * process when needed and wraps each module in a QWinWidget inside the sheet's page window.
 * DestroyPages deletes pages; once none are left, it tears down the library's Qt application and
 * closes and releases the HAL. GetPageName may create the application just to translate, and tears
 * it down again while no page exists.
 */
#include "panel/hw_prop_page_host.h"

#include <QCoreApplication>
#include <new>
#include "hal/contract/hal_definitions.h"
#include "panel/panel_translations.h"
#include "panel/qmfc_app.h"
#include "panel/qwin_widget.h"
#include "panel/rj_scanner_qt_module.h"
#include "panel/sheet_fitting.h"
#include "panel/system_version.h"
#include "platform/com/class_objects.h"
#include "platform/com/guid.h"
#include "platform/com/variant.h"
#include "platform/files/module.h"
#include "platform/windows/window_calls.h"

namespace {

// The page names by type, translated in the context "Global".
constexpr const char* kPageNames[] = {"Device settings", "Driver settings", "Application settings"};

std::u16string g_strTestExecutablePath;

std::u16string ExecutablePath() {
    // A path set by a test replaces the process's own, so the destroy-all rule can be checked
    // outside the shell.
    if (!g_strTestExecutablePath.empty()) return g_strTestExecutablePath;
    char16_t path[1024] = {};
    // A null module handle names the running executable.
    plat::GetModuleFileNameW(nullptr, path, 1024);
    return path;
}

// An old shell hosting the sheet destroys every page at the first call.
bool DestroyAllMode() {
    // Both a major version below 6 and a path containing explorer.exe, in any letter case, are
    // needed.
    return SystemMajorVersion() < 6 &&
           QString::fromStdU16String(ExecutablePath()).toLower().contains(QLatin1String("explorer.exe"));
}

// One control code to the HAL without buffers; its output text is freed, its result given back.
HRESULT SendControl(plat::IZRNHAL* hal, LONG code, BSTR input) {
    VARIANT in, out;
    plat::VariantInit(&in);
    plat::VariantInit(&out);
    plat::Bstr output;
    // Both variants start empty; only the output variant is cleared afterwards.
    const HRESULT hr = hal->Control(code, input, output.out(), &in, &out);
    plat::VariantClear(&out);
    return hr;
}

}  // namespace

CHWPropPageHost& PageHost() {
    static CHWPropPageHost host;
    return host;
}

void DetachPanelLibrary() {
    PanelTranslations::Unload();
}

void SetExecutablePathForTesting(const std::u16string& path) {
    g_strTestExecutablePath = path;
}

CHWPropPageHost::~CHWPropPageHost() {
    ReleaseHal();
}

void CHWPropPageHost::LoadTranslations() {
    // Once set, the flag stays until TearDownApplication clears it.
    if (!m_bQtAppCreated) m_bQtAppCreated = QMfcApp::pluginInstance(nullptr) ? 1 : 0;
    PanelTranslations::Load();
}

int CHWPropPageHost::GetPageName(int type, plat::BSTR* name) {
    if (type < 0 || type >= m_nPageCount || !name) return 0;
    LoadTranslations();
    const std::u16string text = QCoreApplication::translate("Global", kPageNames[type]).toStdU16String();
    *name = plat::SysAllocString(text.c_str());
    // With no page open, the application made just for the name is torn down again.
    if (m_bQtAppCreated && m_pages.isEmpty()) TearDownApplication();
    return 1;
}

bool CHWPropPageHost::ConnectHal(const char16_t* classId, const char16_t* halClsid) {
    plat::CLSID clsid{};
    // A missing or unparsable class id is not an error: the page is made without a HAL.
    if (!classId || plat::FAILED(plat::CLSIDFromString(classId, &clsid))) return true;
    if (plat::FAILED(
            plat::CoCreateInstance(clsid, nullptr, plat::CLSCTX_ALL, plat::IID_IZRNHAL, m_pHAL.outVoid()))) {
        m_pHAL.reset();
        return true;
    }
    const plat::Bstr input(OpenScannerDocument(halClsid ? halClsid : u""));
    // Only a scanner that fails to open fails the page; the HAL is then released, so the next
    // CreatePage connects again.
    if (SendControl(m_pHAL.get(), ZRNHAL_CC_OPEN_SCANNER, input.get()) == plat::S_OK) return true;
    ReleaseHal();
    return false;
}

int CHWPropPageHost::CreatePage(int type, void* hostInstance, plat::HWND pageWindow, void* user,
                                const char16_t* classId, const char16_t* halClsid,
                                PageChangedCallback callback) {
    if (type < 0 || type >= m_nPageCount) return 0;
    // While no HAL is held, each page tries to connect; once one is held, later pages share it.
    if (!m_pHAL && !ConnectHal(classId, halClsid)) return 0;
    // The application is created here with the host's instance, before LoadTranslations, whose own
    // creation passes nullptr.
    if (!m_bQtAppCreated) m_bQtAppCreated = QMfcApp::pluginInstance(hostInstance) ? 1 : 0;
    LoadTranslations();

    auto* widget = new (std::nothrow) QWinWidget(pageWindow);
    if (!widget) return 0;
    auto* module = new (std::nothrow) RJScannerQTModule(nullptr, widget, user, type, callback);
    // Without a module the wrapper widget is deleted, so nothing is left in the page window.
    if (!module) {
        delete widget;
        return 0;
    }
    module->move(0, 0);
    widget->show();
    FitSheetAroundPage(pageWindow, *widget);

    QString guid = QString::fromStdU16String(halClsid ? halClsid : u"");
    module->setGuid(guid);
    plat::HWND sheet = plat::GetParent(pageWindow);
    // The sheet's caption becomes the page's title.
    if (sheet) plat::SetWindowTextW(sheet, module->PageTitle().toStdU16String().c_str());
    module->setModule_Instance(m_pHAL.get());
    module->InitControls();
    // The page is recorded before it is shown, so ApplyChanges and DestroyPages reach it.
    m_pages.append(module);

    plat::RECT s{};
    plat::GetWindowRect(sheet, &s);
    // The widget is sized 200 pixels beyond the sheet's window in each direction.
    widget->resize(s.right - s.left + 200, s.bottom - s.top + 200);
    module->show();
    return 1;
}

int CHWPropPageHost::ApplyChanges(int type) {
    for (RJScannerQTModule* page : m_pages)
        if (page->PageType() == type) page->ApplyChanges();
    return 1;
}

void CHWPropPageHost::DestroyPages(int type) {
    if (m_pages.isEmpty()) return;
    const bool all = DestroyAllMode();
    bool destroyed = false;
    for (auto it = m_pages.begin(); it != m_pages.end(); ++it) {
        RJScannerQTModule* page = *it;
        // Outside destroy-all mode only the first page of the type goes; the erase is followed by
        // break because it invalidates the iterator.
        if (!all && page->PageType() != type) continue;
        QWidget* widget = page->parentWidget();
        delete page;
        // The page's parent is the QWinWidget made for it, deleted after the page.
        delete widget;
        destroyed = true;
        if (!all) {
            m_pages.erase(it);
            break;
        }
    }
    // In destroy-all mode the list is cleared after the loop instead of erased inside it.
    if (all) m_pages.clear();
    // The teardown runs only when this call destroyed a page and none is left.
    if (!destroyed || !m_pages.isEmpty()) return;

    if (QCoreApplication::instance() && m_bQtAppCreated) TearDownApplication();
    if (m_pHAL) {
        LONG status = 0;
        // The scanner is unlocked and closed before the HAL is released; neither result is
        // checked.
        m_pHAL->UnlockScanner(&status);
        SendControl(m_pHAL.get(), ZRNHAL_CC_CLOSE_SCANNER, nullptr);
        ReleaseHal();
    }
}

void CHWPropPageHost::TearDownApplication() {
    PanelTranslations::Unload();
    // Translations are unloaded before the application is unplugged.
    QMfcApp::unplugInstance();
    m_bQtAppCreated = 0;
}

void CHWPropPageHost::ReleaseHal() {
    m_pHAL.reset();
}
