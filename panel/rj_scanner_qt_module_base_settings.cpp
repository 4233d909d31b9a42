// The driver options page against its stores: the section "TWAIN" of the model's HWProps.ini, the
// scanner's capabilities, and the TWAIN presets folder of the current user.
#include <QCoreApplication>
#include <QDir>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include "hal/contract/hal_definitions.h"
#include "panel/device_key.h"
#include "panel/panel_prompter.h"
#include "panel/rj_scanner_qt_module_base.h"
#include "platform/base/format.h"
#include "platform/base/last_error.h"
#include "platform/files/private_profile.h"
#include "support/msxml6_store_stl.h"

namespace {

// The ini section that all driver option keys use.
constexpr char16_t kTwainSection[] = u"TWAIN";
constexpr char16_t kProfileKey[] = u"DriversProfile";
// The stored value for the "Default settings" entry.
constexpr char16_t kDefaultProfile[] = u"_";
// The stored value for "Last used settings", which is also the answer when the key is missing.
constexpr char16_t kLastUsedProfile[] = u"@Last@used@";
constexpr char16_t kEmulationKey[] = u"EMULATE_WIA_1_0";
// The buffer size in characters, terminator included, so longer values come back cut.
constexpr DWORD kTextLimit = 1024;

// The node every TWAIN preset holds. The blanks inside are the preset format's own and stay.
constexpr char16_t kPresetNode[] =
    u"/Scanner/DocumentSources/List/Item[@Name=\"DocumentSource\"]      /ImageSources/List/"
    u"Item[@Name=\"ImageSource\"]/Streams/List/Item[@Name=\"Stream\"]";

// The twelve integer keys and their boxes; the emulation key comes first.
struct DriverKey {
    const char16_t* key;
    // A member pointer lets one table drive both loading and applying, whichever form object is
    // used.
    QCheckBox* Ui::DriversConfig::*box;
};
// ApplyDriverSettings finds the emulation entry by comparing pointers with kEmulationKey. That
// works only because this entry holds that same array, not an equal copy of the text.
constexpr std::array<DriverKey, 12> kDriverKeys = {{
    {kEmulationKey, &Ui::DriversConfig::m_chkDriversWIA1},
    {u"DEFAULT_WIA_UI", &Ui::DriversConfig::m_chkDriversDefaultWIAUI},
    {u"TWAIN_AutoXfer", &Ui::DriversConfig::m_chkDriversTWAINAutoXfer},
    {u"TWAIN_AutoClose", &Ui::DriversConfig::m_chkDriversTWAINAutoClose},
    {u"TWAIN_ForceUILess", &Ui::DriversConfig::m_chkDriversTWAINForceUILess},
    {u"TWAIN_ProfileOverrides", &Ui::DriversConfig::m_chkDriversTWAINProfileOverrides},
    {u"TWAIN_EndUserCompression", &Ui::DriversConfig::m_chkDriversTWAINEndUserCompression},
    {u"TWAIN_RememberCompression", &Ui::DriversConfig::m_chkDriversTWAINRememberCompression},
    {u"TWAIN_FailOpenNotPresent", &Ui::DriversConfig::m_chkDriversTWAINFailOpenNotPresent},
    {u"TWAIN_Topmost", &Ui::DriversConfig::m_chkDriversTWAINTopmost},
    {u"TWAIN_Seq_Unsupport", &Ui::DriversConfig::m_chkDriversTWAINUnsupportedErr},
    {u"DriversSettingsLock", &Ui::DriversConfig::m_chkDriversLock},
}};

// ApplyDriverSettings compares the preset box text with these same translations, so both places
// must use the same context and source text.
QString BaseText(const char* text) {
    return QCoreApplication::translate("CRJScannerQTModuleBase", text);
}

}  // namespace

bool CRJScannerQTModuleBase::HasCombineWith() {
    // The key path is looked up again from the class id rather than taken from m_strDeviceKey. An
    // empty path answers false without a read.
    const std::u16string key = FindDeviceKeyPath(m_strHalClsid);
    return !key.empty() && !ReadDeviceKeyString(key, u"CombineWith").empty();
}

int CRJScannerQTModuleBase::GetHWPropsInt(const char16_t* key, int defaultValue, const char16_t* section) {
    const std::u16string file = m_strModelFolder + u"HWProps.ini";
    return static_cast<int>(plat::GetPrivateProfileIntW(section, key, defaultValue, file.c_str()));
}

std::u16string CRJScannerQTModuleBase::GetHWPropsString(const char16_t* key, const char16_t* defaultValue,
                                                        const char16_t* section) {
    const std::u16string file = m_strModelFolder + u"HWProps.ini";
    std::u16string buffer(kTextLimit, u'\0');
    const DWORD length =
        plat::GetPrivateProfileStringW(section, key, defaultValue, buffer.data(), kTextLimit, file.c_str());
    // The buffer is cut to the count the read returned, which leaves out the terminator.
    buffer.resize(length);
    return buffer;
}

bool CRJScannerQTModuleBase::SetHWPropsInt(const char16_t* key, int value) {
    return SetHWPropsString(key, plat::FormatWC(u"%d", value), kTwainSection);
}

bool CRJScannerQTModuleBase::SetHWPropsString(const char16_t* key, const std::u16string& value,
                                              const char16_t* section) {
    const std::u16string file = m_strModelFolder + u"HWProps.ini";
    if (plat::WritePrivateProfileStringW(section, key, value.c_str(), file.c_str())) return true;
    LogError(u"Cannot write %s=%s into [%s] of %s, GetLastError=%u", key, value, section, file,
             plat::GetLastError());
    return false;
}

QString CRJScannerQTModuleBase::PresetsFolder() const {
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    // With no generic data location the path starts at "/Brantomel". Example: the location "D" and
    // the model "M1" give "D/Brantomel/TWAIN/M1".
    const QString first = locations.isEmpty() ? QString() : locations.first();
    return first + QStringLiteral("/Brantomel/TWAIN/") + QString::fromStdU16String(m_strHalModel);
}

bool CRJScannerQTModuleBase::IsValidPreset(const QString& file) {
    MSXML6StoreSTL preset;
    return preset.LoadXMLNativeFile(std::filesystem::path(file.toStdString())) && preset.SeekRootNode() &&
           preset.SetContext(kPresetNode);
}

void CRJScannerQTModuleBase::LoadDriverSettings() {
    Ui::DriversConfig& ui = m_driversUi;
    MSXML6StoreSTL caps;
    // If the capabilities cannot be fetched, the box is shown but disabled. Otherwise a media
    // sensor item or a combined device shows it, and anything else hides it.
    if (FetchDocument(ZRNHAL_CC_GET_SUPPORTED, caps) != plat::S_OK) {
        ui.m_chkDriversTWAINAutoXfer->show();
        ui.m_chkDriversTWAINAutoXfer->setEnabled(false);
    } else if (caps.SetContext(u"/.//Item[@Name=\"Sensor\"][@Type=\"Media\"]") || HasCombineWith()) {
        ui.m_chkDriversTWAINAutoXfer->show();
    } else {
        ui.m_chkDriversTWAINAutoXfer->hide();
    }

    ui.m_chkDriversWIA1->setVisible(m_bVersionAbove5 != 0);

    // Remembered before the box is set, so setting it at load asks nothing.
    m_nEmulateWIA10 = GetHWPropsInt(kEmulationKey, 0, kTwainSection) != 0 ? 1 : 0;
    // Signals are not blocked here. Each box whose state changes fires its slot, so with a
    // callback the page is reported as changed during loading.
    for (const DriverKey& entry : kDriverKeys)
        (ui.*entry.box)->setChecked(GetHWPropsInt(entry.key, 0, kTwainSection) != 0);

    const QString profile =
        QString::fromStdU16String(GetHWPropsString(kProfileKey, kLastUsedProfile, kTwainSection));

    const QString folder = PresetsFolder();
    // A folder that cannot be created is only logged; the listing below then fails and adds no
    // presets.
    if (!QDir(folder).exists() && !QDir().mkpath(folder))
        LogError(u"Cannot create the presets folder %s", folder.toStdU16String());

    QComboBox* profiles = ui.m_cbxDriversProfile;
    AddBuiltInProfiles();
    // The code checks the built-in choice before the presets are read. A preset whose name matches
    // the stored value then overrides it.
    profiles->setCurrentIndex(profile == QString::fromStdU16String(kDefaultProfile) ? 0 : 1);

    // Directory order, as the folder lists its files.
    std::error_code error;
    // The error_code overloads turn a missing or unreadable folder into an empty listing instead
    // of an exception. Any error ends the loop.
    for (std::filesystem::directory_iterator it(folder.toStdString(), error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_symlink(error) || !it->is_regular_file(error)) continue;
        const QString name = QString::fromStdString(it->path().filename().string());
        // Files whose names begin with "LastUsed", and files that do not hold the preset node, are
        // not offered.
        if (name.startsWith(QLatin1String("LastUsed")) || !IsValidPreset(QString::fromStdString(it->path())))
            continue;
        // Only the last extension is removed: "Office.scan.xml" becomes "Office.scan", and a name
        // without a dot stays whole.
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        const QString item = dot < 0 ? name : name.left(dot);
        profiles->addItem(item);
        // When two files give the same item, the later one in directory order stays selected.
        if (item == profile) profiles->setCurrentIndex(profiles->count() - 1);
    }
}

void CRJScannerQTModuleBase::AddBuiltInProfiles() {
    m_driversUi.m_cbxDriversProfile->addItem(BaseText("Default settings"));
    m_driversUi.m_cbxDriversProfile->addItem(BaseText("Last used settings"));
}

void CRJScannerQTModuleBase::ReserveProfileWidth() {
    QComboBox* profiles = m_driversUi.m_cbxDriversProfile;
    const QSignalBlocker quiet(profiles);
    AddBuiltInProfiles();
    // The width never shrinks below a minimum that was already set. Example: a minimum of 120 and
    // a hint of 90 keep 120.
    profiles->setMinimumWidth(std::max(profiles->minimumWidth(), profiles->sizeHint().width()));
    profiles->clear();
}

void CRJScannerQTModuleBase::ApplyDriverSettings() {
    const Ui::DriversConfig& ui = m_driversUi;
    int emulation = 0;
    for (const DriverKey& entry : kDriverKeys) {
        // A partially checked box is stored as 0.
        int value = (ui.*entry.box)->checkState() == Qt::Checked ? 1 : 0;
        if (entry.key == kEmulationKey) {
            // On systems where the emulation box is hidden, 0 is always stored for it.
            if (!m_bVersionAbove5) value = 0;
            emulation = value;
        }
        // A failed write is logged by SetHWPropsString, and the remaining keys are still written.
        SetHWPropsInt(entry.key, value);
    }

    const QString text = ui.m_cbxDriversProfile->currentText();
    std::u16string profile = text.toStdU16String();
    // The built-in entries are stored by their fixed values, and any other entry by its text.
    if (text == BaseText("Default settings"))
        profile = kDefaultProfile;
    else if (text == BaseText("Last used settings"))
        profile = kLastUsedProfile;
    SetHWPropsString(kProfileKey, profile, kTwainSection);

    // The prompt compares the stored value with the one loaded from the file, not with the box's
    // earlier state.
    if (m_bVersionAbove5 && emulation != m_nEmulateWIA10)
        Prompter().information(this, BaseText("Attention!"),
                               BaseText("Power cycle the scanner and click OK."));
}
