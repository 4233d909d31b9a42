/*
 * Builds the scanner module in one of two modes and wires its forms to their slots.
 * NewPluginModule makes the plug-in form, which owns a device details panel and a document panel
 * as child RJPanels; the page constructor builds the form of one page type on the module itself.
 * Both load the translators before building a form, and the destructor unloads them, so each new
 * module reloads its texts. Most slots report a page change and leave the write to ApplyChanges.
 */
#include "panel/rj_scanner_qt_module.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QFontDatabase>
#include <utility>
#include "panel/panel_prompter.h"
#include "panel/panel_translations.h"
#include "panel/rj_panel.h"
#include "support/device_settings_file.h"
#include "support/traced_call.h"

namespace {

// Looks the text up in the "RJScannerQTModule" context of the installed translators; without a
// translation the source text comes back.
QString ModuleText(const char* text) {
    return QCoreApplication::translate("RJScannerQTModule", text);
}

}  // namespace

QObject* NewPluginModule() {
    return new RJScannerQTModule;
}

RJScannerQTModule::RJScannerQTModule() : CRJScannerQTModuleBase(kFeature) {
    // Translators go in before setupUi, whose built-in retranslation reads them, and before
    // PrepareConfigForm's tool tips.
    PanelTranslations::Load();
    // Set before the forms are connected: with it the eject box writes the device settings file at
    // once instead of waiting for an apply.
    m_bPluginMode = 1;
    auto* configPanel = new RJPanel(this);
    auto* docPanel = new RJPanel(this);
    m_cfgUi.setupUi(configPanel);
    m_docUi.setupUi(docPanel);
    ConnectConfigForm();
    ConnectDocForm();
    InitVars();
    // Only this mode builds the document form, so only it handles the help link.
    connect(m_docUi.m_lnkScnrDocHelp, &QLabel::linkActivated, this, &RJScannerQTModule::slotOnLinkActivated);
    PrepareConfigForm();
}

RJScannerQTModule::RJScannerQTModule(QTPropSheetConnector* connector, QWidget* parent, void* user,
                                     int pageType, PageChangedCallback callback)
    : CRJScannerQTModuleBase(connector, parent, user, pageType, callback, kFeature) {
    PanelTranslations::Load();
    // Type 0 builds the device details form and type 2 the application form on the module itself;
    // type 1 and any other value build no form here.
    if (pageType == 0) {
        m_cfgUi.setupUi(this);
        ConnectConfigForm();
        PrepareConfigForm();
        AdjustSizes();
    } else if (pageType == 2) {
        m_appsUi.setupUi(this);
        ConnectAppsForm();
        QComboBox* functions = m_appsUi.m_cbxFeedstartFunc;
        // Signals stay blocked while the list is filled, so clearing and adding items reports no
        // page change; the earlier blocked state is restored rather than cleared.
        const bool blocked = functions->blockSignals(true);
        functions->clear();
        // Index 0 is "Current" and index n is function n, for example the item "3" at index 3;
        // ApplyChanges stores the index itself.
        functions->addItem(ModuleText("Current"));
        for (int n = 1; n <= 8; ++n)
            functions->addItem(QString::number(n));
        functions->setCurrentIndex(0);
        functions->blockSignals(blocked);
    }
    InitVars();
}

// Clears the loaded flag so the next module, in either mode, loads the translators again.
RJScannerQTModule::~RJScannerQTModule() {
    PanelTranslations::Unload();
}

void RJScannerQTModule::PrepareConfigForm() {
    const Ui::RJScannerQTModuleConfigPanel& ui = m_cfgUi;
    // These device details widgets stay hidden in each form this method prepares: the plug-in one
    // and page type 0.
    for (QWidget* w : std::initializer_list<QWidget*>{
             ui.m_btnScnrCfgScanHistorySimplexReset, ui.m_btnScnrCfgScanHistoryDuplexReset,
             ui.m_btnScnrCfgMultifeedCtReset, ui.m_btnScnrCfgJamCtReset,
             ui.m_btnScnrCfgScanHistoryFlatbedReset, ui.m_btnUpdateFirmware, ui.m_chkFW, ui.m_btnScnrCfgWake,
             ui.m_btnScnrCfgSleep, ui.m_btnScnrCfgResetDevice, ui.m_lblScnrCfgAboutDofsVal,
             ui.m_lblScnrCfgAboutDofsHdr, ui.m_lblScnrCfgScanHistoryFlatbedHdr,
             ui.m_lblScnrCfgScanHistoryFlatbedVal, ui.m_lblScnrCfgMultifeedCtHdr,
             ui.m_lblScnrCfgMultifeedCtVal})
        w->hide();
    ui.m_btnScnrCfgSleep->setToolTip(ModuleText("Set scanner to low power now"));
    ui.m_btnScnrCfgWake->setToolTip(ModuleText("Wake scanner from low power now"));
}

void RJScannerQTModule::ConnectConfigForm() {
    const Ui::RJScannerQTModuleConfigPanel& ui = m_cfgUi;
    using Slot = void (RJScannerQTModule::*)(bool);
    // Every listed slot takes the clicked signal's bool, so one member-pointer type fits the whole
    // table; the form must be built first, since its pointers are null until setupUi.
    const std::pair<QPushButton*, Slot> buttons[] = {
        {ui.m_btnScnrCfgTimeoutSet, &RJScannerQTModule::on_m_btnScnrCfgTimeoutSet_clicked},
        {ui.m_btnScnrCfgTimeoutReset, &RJScannerQTModule::on_m_btnScnrCfgTimeoutReset_clicked},
        {ui.m_btnScnrCfgOffTimeoutSet, &RJScannerQTModule::on_m_btnScnrCfgOffTimeoutSet_clicked},
        {ui.m_btnScnrCfgOffTimeoutReset, &RJScannerQTModule::on_m_btnScnrCfgOffTimeoutReset_clicked},
        {ui.m_btnScnrCfgSleep, &RJScannerQTModule::on_m_btnScnrCfgSleep_clicked},
        {ui.m_btnScnrCfgWake, &RJScannerQTModule::on_m_btnScnrCfgWake_clicked},
        {ui.m_btnScnrCfgResetDevice, &RJScannerQTModule::on_m_btnScnrCfgResetDevice_clicked},
        {ui.m_btnScnrCfgPadCtReset, &RJScannerQTModule::on_m_btnScnrCfgPadCtReset_clicked},
        {ui.m_btnScnrCfgRollerCtReset, &RJScannerQTModule::on_m_btnScnrCfgRollerCtReset_clicked},
        {ui.m_btnScnrCfgCleanedCtReset, &RJScannerQTModule::on_m_btnScnrCfgCleanedCtReset_clicked},
        {ui.m_btnScnrCfgScanHistorySimplexReset,
         &RJScannerQTModule::on_m_btnScnrCfgScanHistorySimplexReset_clicked},
        {ui.m_btnScnrCfgScanHistoryDuplexReset,
         &RJScannerQTModule::on_m_btnScnrCfgScanHistoryDuplexReset_clicked},
        {ui.m_btnScnrCfgMultifeedCtReset, &RJScannerQTModule::on_m_btnScnrCfgMultifeedCtReset_clicked},
        {ui.m_btnScnrCfgJamCtReset, &RJScannerQTModule::on_m_btnScnrCfgJamCtReset_clicked},
        {ui.m_btnScnrCfgScanHistoryFlatbedReset,
         &RJScannerQTModule::on_m_btnScnrCfgScanHistoryFlatbedReset_clicked},
        {ui.m_btnUpdateFirmware, &RJScannerQTModule::on_m_btnUpdateFirmware_clicked}};
    for (const auto& [button, slot] : buttons)
        connect(button, &QPushButton::clicked, this, slot);
    connect(ui.m_chkFW, &QCheckBox::stateChanged, this, &RJScannerQTModule::on_m_chkFW_stateChanged);
    connect(ui.m_panelCfgChkEject, &QCheckBox::stateChanged, this,
            &RJScannerQTModule::on_m_panelCfgChkEject_stateChanged);
}

void RJScannerQTModule::ConnectDocForm() {
    connect(m_docUi.m_chkScnrDocCarrier, &QCheckBox::stateChanged, this,
            &RJScannerQTModule::on_m_chkScnrDocCarrier_stateChanged);
}

void RJScannerQTModule::ConnectAppsForm() {
    connect(m_appsUi.m_chkFeedstart, &QCheckBox::stateChanged, this,
            &RJScannerQTModule::on_m_chkFeedstart_stateChanged);
    // qOverload picks the int form of currentIndexChanged, which also has a QString form in Qt 5.
    connect(m_appsUi.m_cbxFeedstartFunc, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &RJScannerQTModule::on_m_cbxFeedstartFunc_currentIndexChanged);
}

void RJScannerQTModule::InitVars() {
    TracedCall trace(*this, u"RJScannerQTModule::InitVars");
    m_strModelCode = QStringLiteral("KDX");
    // The ampersand marks the tab name's first letter as its keyboard mnemonic.
    m_strTabName = QStringLiteral("&") + m_strModelCode;
    m_strDisplayName = QString::fromUtf8("Telqa\u00AE Orvandel");
    m_strFontFileName = QStringLiteral("TelqaSans-Bold.ttf");
    m_strStyleSheet = QStringLiteral(
        "{background-color: qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 #E67600,stop:1 #E67600);"
        "background-repeat: no-repeat;background-position: top left;}");
    m_strHalClsid.clear();
    // Registers each file under the :/fonts resource directory; each one that fails shows its own
    // warning box through the installed prompter.
    QDirIterator fonts(QStringLiteral(":/fonts"), {QStringLiteral("*")}, QDir::Files);
    while (fonts.hasNext()) {
        const QString path = fonts.next();
        if (QFontDatabase::addApplicationFont(path) == -1)
            Prompter().warning(this, ModuleText("Error In Driver UI Module"),
                               ModuleText("Unable to load font \"") + QFileInfo(path).fileName() +
                                   ModuleText("\" from the resources."));
    }
}

bool RJScannerQTModule::IsAppsPanelUI() {
    // m_appsUi is value-initialized, so this pointer stays null until the application form is
    // built, which only page type 2 does.
    return m_appsUi.m_glytAppConfig != nullptr;
}

// The const overload does nothing; the host's refresh comes through the non-const override.
void RJScannerQTModule::notifyChanged() const {}

void RJScannerQTModule::setModule_Instance(plat::IDispatch* instance) {
    // The HAL is queried again only for a different object; a null object or a failed query passes
    // null to TakeHal.
    if (instance != static_cast<plat::IDispatch*>(m_pHAL.get())) {
        plat::IZRNHAL* hal = nullptr;
        if (instance &&
            plat::FAILED(instance->QueryInterface(plat::IID_IZRNHAL, reinterpret_cast<void**>(&hal))))
            hal = nullptr;
        TakeHal(hal);
    }
    // Each refresh runs only for a form that exists, since the panel getters answer null before
    // setupUi.
    if (getCfgPanelUI(0)) GetScannerInfo();
    if (getDocPanelUI(0)) UpdateDocSettings();
}

void RJScannerQTModule::notifyChanged() {
    GetScannerInfo();
    if (!m_pConnector && getDocPanelUI(0)) UpdateDocSettings();
}

QWidget* RJScannerQTModule::getDocPanelUI(uint index) const {
    // Each panel getter answers only index 0 and gives null for any other, while the tab name
    // getters return the same name for every index.
    return index == 0 ? m_docUi.layoutWidget : nullptr;
}

const QString& RJScannerQTModule::getDocPanelTabName(uint /*index*/) const {
    return m_strTabName;
}

QWidget* RJScannerQTModule::getCfgPanelUI(uint index) const {
    return index == 0 ? m_cfgUi.layoutWidget : nullptr;
}

const QString& RJScannerQTModule::getCfgPanelTabName(uint /*index*/) const {
    return m_strTabName;
}

void RJScannerQTModule::slotOnLinkActivated(QString link) {
    TracedCall trace(*this, u"slotOnLinkActivated");
    const std::u16string text = link.toStdU16String();
    trace.input({}, u"link = %s", text);
    if (link == QLatin1String("panel_doc_scnr_help")) {
        // The signal takes non-const references, so the topic and subtopic must be named locals
        // rather than temporaries.
        QString topic = QStringLiteral("docset_scanner_panel");
        QString subtopic = QStringLiteral("Scanner_Help_CSH.htm");
        emit invokeGlobalHelpTopic(topic, subtopic);
        return;
    }
    LogWarn(u"There is no handler implemented for the link \"%s\".", text);
}

void RJScannerQTModule::on_m_cbxFeedstartFunc_currentIndexChanged(int) {
    NotifyPageChanged();
}

void RJScannerQTModule::on_m_chkFW_stateChanged(int) {
    NotifyPageChanged();
}

void RJScannerQTModule::on_m_chkFeedstart_stateChanged(int) {
    NotifyPageChanged();
    // The function box is usable only while Feedstart is checked, the same rule UpdateAppsSettings
    // applies on load.
    m_appsUi.m_cbxFeedstartFunc->setEnabled(m_appsUi.m_chkFeedstart->isChecked());
}

void RJScannerQTModule::on_m_panelCfgChkEject_stateChanged(int) {
    // Plug-in mode has no apply step, so the state goes straight to the device settings file as 1
    // or 0; pages report the change, and ApplyChanges writes the same key for page type 0.
    if (m_bPluginMode) {
        CDeviceSettingsFile(m_strFriendlyName)
            .SetInt(u"EjectFFBack", m_cfgUi.m_panelCfgChkEject->isChecked() ? 1 : 0);
        return;
    }
    NotifyPageChanged();
}

void RJScannerQTModule::on_m_chkScnrDocCarrier_stateChanged(int state) {
    // The raw check state goes out as the value: 0 when unchecked, 2 when checked.
    emit moduleSetCapability(this, 0x80A0, static_cast<DWORD>(state), QString(), QString());
    NotifyPageChanged();
}

void RJScannerQTModule::on_m_chkScnrDocPaperweight_toggled(bool value) {
    const HRESULT hr =
        SetEnumCapability(QStringLiteral("/.//Paperweight"),
                          {{QStringLiteral("On"), value}, {QStringLiteral("Off"), !value}}, true);
    if (plat::SUCCEEDED(hr) && !m_pConnector) UpdateDocSettings();
}
