#pragma once
#include <QString>
#include <QWidget>
#include <map>
#include <string>
#include "hal/contract/izrnhal.h"
#include "panel/page_changed_callback.h"
#include "panel/quv_module_interfaces.h"
#include "platform/com/com_ptr.h"
#include "support/logging_mixin.h"
#include "ui_drivers_config.h"

using plat::VARIANT;

class MSXML6StoreSTL;
class QSpinBox;
class QTPropSheetConnector;

// The base of the panel module: the host interfaces every scanner module answers the same way, the HAL
// exchanges, the device key and the driver options page. User-interface thread only.
class Q_DECL_EXPORT CRJScannerQTModuleBase : public QWidget,
                                             public IQuvModuleBase,
                                             public IQuvModuleScanner,
                                             public LoggingMixin {
    Q_OBJECT
    Q_INTERFACES(IQuvModuleBase IQuvModuleScanner)

  public:
    // Releases the HAL.
    ~CRJScannerQTModuleBase() override;

    virtual bool IsAppsPanelUI();
    virtual std::u16string GetFileVersion(std::u16string path);
    virtual bool IsUserAdmin();
    virtual bool IsAdminGroupMember();
    // One control code to the HAL. Null pointers are replaced by empty ones of our own; E_NOINTERFACE
    // without a HAL; positive results come back as the HAL gave them.
    virtual HRESULT SendHALControl(LONG lControlCode, BSTR strXMLIn, BSTR* pstrXMLOut, VARIANT* pvBufIn,
                                   VARIANT* pvBufOut);
    virtual bool IsFirmwareCheckEnabled();
    virtual void setNotAsking(int value);
    virtual void UpdateAppsSettings();
    // With both boxes given: b's prefix becomes 2k blanks when a's maximum has k (1 to 9) more digits.
    virtual void PadSpinBoxPrefix(QSpinBox* a, QSpinBox* b);

    // IQuvModuleBase
    void setGuid(QString& guid) override;
    int getModuleType() override;
    QStringList getSupportedModels() override;
    const QString& getModelName() override;
    QPixmap* getImage(uint id) const override;
    bool isActive() override;

    // IQuvModuleScanner
    const QString& getDisplayName() override;
    const QString& getStyleSheet() override;
    const QString& getFontFileName() override;
    QString filterText(QString text) override;
    void acceptText(QString text) override;
    QWidget* getAdvancedUI(AdvancedUIID id) const override;
    QWidget* getAdvancedUI(AdvancedUIID id, QWidget* parent) const override;

    // The device key of the module's HAL_CLSID (relative to HKLM), or empty.
    std::u16string FindDeviceKey();
    // A string value of the device key; empty when it cannot be read.
    std::u16string GetDeviceKeyValue(const std::u16string& name);
    // Sets IsCurrent of the values under `path` + "/Enum/Value" as `values` says and sends the whole
    // capability document back; E_FAIL (nothing sent) when a value is not there.
    HRESULT SetEnumCapability(QString path, const std::map<QString, bool>& values, bool notify);
    // Whether the device key of the module's HAL_CLSID has a non-empty CombineWith.
    bool HasCombineWith();

    // HWProps.ini in the model folder. Reads answer the default when the file or key is missing; strings
    // are cut to 1024 characters. SetHWPropsInt writes "%d" into the section "TWAIN". A failed write is
    // logged and answers false.
    int GetHWPropsInt(const char16_t* key, int defaultValue, const char16_t* section);
    std::u16string GetHWPropsString(const char16_t* key, const char16_t* defaultValue,
                                    const char16_t* section);
    bool SetHWPropsInt(const char16_t* key, int value);
    bool SetHWPropsString(const char16_t* key, const std::u16string& value, const char16_t* section);

    // Fills the driver options form from HWProps.ini, the capabilities and the presets folder.
    void LoadDriverSettings();
    // The preset box's own two entries, default and last used settings.
    void AddBuiltInProfiles();
    // The preset box is filled when the settings load, after the page took its size: it is made wide
    // enough for its own two entries in the page's language before that.
    void ReserveProfileWidth();
    // Stores the driver options form into HWProps.ini.
    void ApplyDriverSettings();
    // The file loads as XML and holds the stream node of a TWAIN preset.
    bool IsValidPreset(const QString& file);
    // The TWAIN presets of the model: the first generic data folder, then "/Brantomel/TWAIN/" and the
    // model.
    QString PresetsFolder() const;

    const std::u16string& FriendlyName() const { return m_strFriendlyName; }
    const std::u16string& HalModel() const { return m_strHalModel; }
    const std::u16string& ModelFolder() const { return m_strModelFolder; }
    const QString& PageTitle() const { return m_strPageTitle; }
    bool HasChanged() const { return m_bChanged != 0; }
    int PageType() const { return m_nPageType; }
    plat::IZRNHAL* Hal() const { return m_pHAL.get(); }
    const Ui::DriversConfig& DriversForm() const { return m_driversUi; }

  protected slots:
    void on_m_chkDriversDefaultWIAUI_stateChanged(int state);
    void on_m_chkDriversTWAINAutoXfer_stateChanged(int state);
    void on_m_chkDriversTWAINAutoClose_stateChanged(int state);
    void on_m_chkDriversTWAINForceUILess_stateChanged(int state);
    void on_m_chkDriversTWAINProfileOverrides_stateChanged(int state);
    void on_m_chkDriversTWAINEndUserCompression_stateChanged(int state);
    void on_m_chkDriversTWAINRememberCompression_stateChanged(int state);
    void on_m_chkDriversTWAINFailOpenNotPresent_stateChanged(int state);
    void on_m_chkDriversTWAINTopmost_stateChanged(int state);
    void on_m_chkDriversTWAINUnsupportedErr_stateChanged(int state);
    void on_m_chkDriversLock_stateChanged(int state);
    void on_m_cbxDriversProfile_currentIndexChanged(int index);
    void on_m_chkDriversWIA1_stateChanged(int state);

  protected:
    static constexpr char16_t kFeature[] = u"Base Scanner Driver UI";

    // Plug-in mode: no parent, no page.
    explicit CRJScannerQTModuleBase(const char16_t* featureLiteral = kFeature);
    // Page mode: type 1 builds the driver options form on the object.
    CRJScannerQTModuleBase(QTPropSheetConnector* connector, QWidget* parent, void* user, int pageType,
                           PageChangedCallback callback, const char16_t* featureLiteral = kFeature);

    // Connects the driver options form's boxes to their slots.
    void ConnectDriversForm();
    // The page-changed notice: with a callback, set the changed flag and call it with (user, 1).
    void NotifyPageChanged();
    // Every descendant widget adjusts its size to its hint, then the object itself.
    void AdjustSizes();
    // Takes `hal` (already referenced) as the HAL, releasing the one held.
    void TakeHal(plat::IZRNHAL* hal);
    // The device key's reads of setGuid.
    void ReadDeviceKey();
    // Sends `code` and parses the answer into `store` from its root: the HAL's result, E_FAIL when the
    // answer does not parse.
    HRESULT FetchDocument(LONG code, MSXML6StoreSTL& store);

    QString m_strModelCode;
    QString m_strDisplayName;
    QString m_strTabName;
    QString m_strStyleSheet;
    QString m_strFontFileName;
    QString m_strPageTitle;
    std::u16string m_strHalClsid;
    plat::ComPtr<plat::IZRNHAL> m_pHAL;
    QTPropSheetConnector* m_pConnector = nullptr;
    QWidget* m_pParentWidget = nullptr;
    std::u16string m_strFriendlyName;
    std::u16string m_strHalModel;
    std::u16string m_strDeviceKey;
    std::u16string m_strModelFolder;
    int m_nEmulateWIA10 = 0;
    int m_nPageType = -1;
    unsigned char m_bChanged = 0;
    unsigned char m_bVersionAbove5 = 0;
    void* m_pUser = nullptr;
    PageChangedCallback m_pCallback = nullptr;
    Ui::DriversConfig m_driversUi{};
};
