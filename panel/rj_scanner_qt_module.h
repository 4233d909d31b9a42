#pragma once
#include <QString>
#include "panel/rj_scanner_qt_module_base.h"
#include "ui_apps_config.h"
#include "ui_rj_scanner_qt_module_config_panel.h"
#include "ui_rj_scanner_qt_module_doc_panel.h"

class CDeviceSettingsFile;
class RJPanel;

// A new module in plug-in mode, for the plug-in's instance entry point.
QObject* NewPluginModule();
// Tests wait shorter for the firmware updater than the 300 seconds (0: the 300 seconds again).
void SetFirmwareUpdateTimeoutForTesting(int seconds);

// The scanner module: a plug-in of the maker's Qt host (the device details and document panels) and the
// page object of the property-sheet road (device details, driver options or scan-and-send options).
// User-interface thread only.
class Q_DECL_EXPORT RJScannerQTModule : public CRJScannerQTModuleBase,
                                        public IQuvModuleDocPanel,
                                        public IQuvModuleCfgPanel {
    Q_OBJECT
    Q_INTERFACES(IQuvModuleDocPanel IQuvModuleCfgPanel)

  public:
    // Plug-in mode: the two panels, children of the module.
    RJScannerQTModule();
    // Page mode: the page of `pageType` (0 device details, 1 driver options, 2 scan-and-send options).
    RJScannerQTModule(QTPropSheetConnector* connector, QWidget* parent, void* user, int pageType,
                      PageChangedCallback callback);
    ~RJScannerQTModule() override;

    bool IsAppsPanelUI() override;
    // The application page's Feedstart box and function from the device settings file.
    void UpdateAppsSettings() override;
    virtual void notifyChanged() const;

    // IQuvModuleBase
    void setModule_Instance(plat::IDispatch* instance) override;
    void notifyChanged() override;

    // IQuvModuleDocPanel, IQuvModuleCfgPanel
    QWidget* getDocPanelUI(uint index) const override;
    const QString& getDocPanelTabName(uint index) const override;
    QWidget* getCfgPanelUI(uint index) const override;
    const QString& getCfgPanelTabName(uint index) const override;

    // Refreshes the device details form from the HAL; true when the information document was read.
    bool GetScannerInfo();
    void Lamp(bool on);
    void ResetButton(const std::u16string& counter);
    // Sets the carrier-sheet box from the capabilities, with its signals blocked.
    void UpdateDocSettings();
    // The loads after creation: the application page's settings, then the driver options.
    void InitControls();
    // Stores what the page shows, by page type, when a control of it changed; always 1. Failed writes are
    // logged.
    int ApplyChanges();

    const Ui::RJScannerQTModuleConfigPanel& ConfigForm() const { return m_cfgUi; }
    const Ui::RJScannerQTModuleDocPanel& DocForm() const { return m_docUi; }
    const Ui::AppsConfig& AppsForm() const { return m_appsUi; }
    bool IsPluginMode() const { return m_bPluginMode != 0; }

  signals:
    void moduleSettingsHaveChanged(QObject* module) override;
    void moduleSetCapability(QObject* module, int nCapability, DWORD dwValue, QString strXMLPath,
                             QString strVal);
    void invokeGlobalHelpTopic(QString& strTopic, QString& strSubtopic) override;

  protected slots:
    void on_m_btnScnrCfgTimeoutSet_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgTimeoutReset_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgOffTimeoutSet_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgOffTimeoutReset_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgSleep_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgWake_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgResetDevice_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgPadCtReset_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgRollerCtReset_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgCleanedCtReset_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgScanHistorySimplexReset_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgScanHistoryDuplexReset_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgMultifeedCtReset_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgJamCtReset_clicked(bool _bChecked = false);
    void on_m_btnScnrCfgScanHistoryFlatbedReset_clicked(bool _bChecked = false);
    void on_m_btnUpdateFirmware_clicked(bool _bChecked = false);
    void on_m_chkScnrDocCarrier_stateChanged(int state);
    void on_m_chkScnrDocPaperweight_toggled(bool value);
    void slotOnLinkActivated(QString link);
    void on_m_cbxFeedstartFunc_currentIndexChanged(int nIndex);
    void on_m_chkFW_stateChanged(int state);
    void on_m_chkFeedstart_stateChanged(int state);
    void on_m_panelCfgChkEject_stateChanged(int state);

  private:
    static constexpr char16_t kFeature[] = u"Scanner Driver UI";

    // The brand strings, the font resources.
    void InitVars();
    // The tool tips and hidden widgets of a device details form.
    void PrepareConfigForm();
    // Connect the widgets of each form to their slots, once the form is built.
    void ConnectConfigForm();
    void ConnectDocForm();
    void ConnectAppsForm();
    // The shared body of the two Set buttons: `sleep` picks the time the button sets.
    void SetTimeout(bool sleep);
    // The shared body of the two Reset buttons.
    void ResetTimeout(bool sleep);
    // Locks the scanner, sends `code` and unlocks; `isLamp` chooses the lamp's failure rules. True when the
    // unlock succeeded.
    bool RunLocked(LONG code, const std::u16string& text, VARIANT* input, bool isLamp);
    // A counter-reset slot: the reset, then the settings-changed signal.
    void CounterReset(const char16_t* counter);
    void ShowError(const char* text);
    // One key of the device settings file; a failure is logged.
    void WriteSetting(const CDeviceSettingsFile& file, const char16_t* key, int value);
    // Sets the settings-changed event the service's button thread waits on.
    void SignalSettingsChanged();

    Ui::RJScannerQTModuleConfigPanel m_cfgUi{};
    Ui::AppsConfig m_appsUi{};
    Ui::RJScannerQTModuleDocPanel m_docUi{};
    unsigned char m_bPluginMode = 0;
};
