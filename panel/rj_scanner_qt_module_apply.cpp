// A page's apply step and the loads that follow its creation: the device page's eject side and
// firmware-check preference, the driver options, and the paper-insert function of the application page,
// whose change the service learns from the settings-changed event.
#include "panel/rj_scanner_qt_module.h"
#include "platform/base/last_error.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "support/device_settings_file.h"

namespace {

constexpr char16_t kProductSection[] = u"Telqa Orvandel";
constexpr char16_t kSettingsChangedEvent[] = u"Global\\Telqa OrvandelZRNUserSettingsChanged";

}  // namespace

void RJScannerQTModule::InitControls() {
    if (IsAppsPanelUI()) UpdateAppsSettings();
    if (m_driversUi.m_glytDriverSettings) LoadDriverSettings();
}

void RJScannerQTModule::UpdateAppsSettings() {
    const CDeviceSettingsFile settings(kProductSection);
    m_appsUi.m_chkFeedstart->setChecked(settings.GetInt(u"EnablePaperIn", 1) != 0);
    m_appsUi.m_cbxFeedstartFunc->setCurrentIndex(settings.GetInt(u"PaperInFuncNumber", 0));
    m_appsUi.m_cbxFeedstartFunc->setEnabled(m_appsUi.m_chkFeedstart->isChecked());
}

int RJScannerQTModule::ApplyChanges() {
    if (!m_bChanged) return 1;
    switch (m_nPageType) {
        case 0:
            WriteSetting(CDeviceSettingsFile(m_strFriendlyName), u"EjectFFBack",
                         m_cfgUi.m_panelCfgChkEject->isChecked() ? 1 : 0);
            setNotAsking(m_cfgUi.m_chkFW->checkState() == Qt::Checked ? 0 : 2);
            break;
        case 2: {
            const CDeviceSettingsFile settings(kProductSection);
            WriteSetting(settings, u"EnablePaperIn", m_appsUi.m_chkFeedstart->isChecked() ? 1 : 0);
            WriteSetting(settings, u"PaperInFuncNumber", m_appsUi.m_cbxFeedstartFunc->currentIndex());
            SignalSettingsChanged();
            break;
        }
        case 1:
            ApplyDriverSettings();
            break;
        default:
            break;
    }
    return 1;
}

void RJScannerQTModule::WriteSetting(const CDeviceSettingsFile& file, const char16_t* key, int value) {
    if (!file.SetInt(key, value))
        LogError(u"Cannot write %s=%d into %s, GetLastError=%u", key, value, file.GetPath(),
                 plat::GetLastError());
}

void RJScannerQTModule::SignalSettingsChanged() {
    // Every account may wait on the event and set it; none may change who may.
    const plat::ObjectSecurity security = plat::ObjectSecurity::othersMayWaitAndModify();
    plat::SECURITY_ATTRIBUTES attributes;
    attributes.lpSecurityDescriptor = &security;
    attributes.bInheritHandle = TRUE;
    // Closed once set: the service holds its own handle, so the event and its signal stay.
    const plat::UniqueHandle event(plat::CreateEventW(&attributes, FALSE, FALSE, kSettingsChangedEvent));
    if (!event) {
        LogError(u"Cannot open the event %s, GetLastError=%u", kSettingsChangedEvent, plat::GetLastError());
        return;
    }
    if (!plat::SetEvent(event.get()))
        LogError(u"Cannot set the event %s, GetLastError=%u", kSettingsChangedEvent, plat::GetLastError());
}
