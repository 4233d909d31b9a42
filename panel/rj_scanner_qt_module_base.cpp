/*
 * The scanner module base answers the host's module interfaces, mostly with fixed values or fields
 * that are only read here, and passes control codes to a held HAL object with tracing. setGuid
 * must run before anything that needs the friendly name, the model or the model folder, because
 * ReadDeviceKey fills them from the device key of the stored class id. In page mode with type 1
 * the constructor builds the driver options form and connects every box to a slot. Each slot ends
 * in NotifyPageChanged, which sets the changed flag and calls the host callback. SetEnumCapability
 * reads the supported-capability document, edits it and sends it back as the current one.
 */
#include "panel/rj_scanner_qt_module_base.h"

#include <QCoreApplication>
#include <QSpinBox>
#include <cstdint>
#include <utility>
#include "hal/contract/hal_definitions.h"
#include "panel/device_key.h"
#include "panel/panel_prompter.h"
#include "panel/system_version.h"
#include "panel/user_rights.h"
#include "platform/base/utf.h"
#include "platform/com/bstr.h"
#include "support/file_version.h"
#include "support/folders.h"
#include "support/msxml6_store_stl.h"
#include "support/traced_call.h"

namespace {

// A pointer as the trace lines print it: its low 32 bits.
DWORD PointerBits(const void* pointer) {
    return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Counts the decimal digits of the absolute value; the sign is not counted. The value is widened
// to long long so negating INT_MIN cannot overflow. Examples: 0 gives 1, 1000 gives 4, -5 gives 1.
int DecimalDigits(int value) {
    int digits = 1;
    for (long long rest = value < 0 ? -static_cast<long long>(value) : value; rest >= 10; rest /= 10)
        ++digits;
    return digits;
}

}  // namespace

CRJScannerQTModuleBase::CRJScannerQTModuleBase(const char16_t* featureLiteral)
    : QWidget(nullptr), LoggingMixin(featureLiteral) {
    // Only the version flag is set here. The page type keeps its initializer of -1 and the
    // callback stays null, so NotifyPageChanged does nothing on such an object.
    m_bVersionAbove5 = SystemMajorVersion() > 5;
}

CRJScannerQTModuleBase::CRJScannerQTModuleBase(QTPropSheetConnector* connector, QWidget* parent, void* user,
                                               int pageType, PageChangedCallback callback,
                                               const char16_t* featureLiteral)
    : QWidget(parent), LoggingMixin(featureLiteral) {
    m_pConnector = connector;
    m_pParentWidget = parent;
    m_nPageType = pageType;
    m_pUser = user;
    m_pCallback = callback;
    m_bChanged = 0;
    m_bVersionAbove5 = SystemMajorVersion() > 5;
    // Any type other than 1 leaves the value-initialized form with null widget pointers, so the
    // form methods need a type 1 page.
    if (pageType != 1) return;
    // The order matters: widgets must exist before they are connected. ReserveProfileWidth blocks
    // the preset box's signals, so filling and clearing it reports no change. AdjustSizes runs
    // last so that it sees the reserved width.
    m_driversUi.setupUi(this);
    ConnectDriversForm();
    ReserveProfileWidth();
    AdjustSizes();
    // The two checks are separate. A user who is in the administrators group but whose process
    // does not hold that group gets the Control Panel hint; anyone else gets the privileges hint.
    // Both cases disable the same thirteen controls.
    if (!IsUserAdmin()) {
        const QString tip =
            IsAdminGroupMember()
                ? QCoreApplication::translate("RJScannerQTModuleConfigPanel",
                                              "This option can only be changed when the scanner properties "
                                              "windows are opened from the Windows Control Panel.")
                : QCoreApplication::translate("RJScannerQTModuleConfigPanel",
                                              "You need administrative privileges to change this setting.");
        const Ui::DriversConfig& ui = m_driversUi;
        for (QWidget* w :
             {static_cast<QWidget*>(ui.m_chkDriversDefaultWIAUI), static_cast<QWidget*>(ui.m_chkDriversWIA1),
              static_cast<QWidget*>(ui.m_chkDriversTWAINAutoXfer),
              static_cast<QWidget*>(ui.m_chkDriversTWAINAutoClose),
              static_cast<QWidget*>(ui.m_chkDriversTWAINForceUILess),
              static_cast<QWidget*>(ui.m_chkDriversTWAINProfileOverrides),
              static_cast<QWidget*>(ui.m_chkDriversTWAINEndUserCompression),
              static_cast<QWidget*>(ui.m_chkDriversTWAINRememberCompression),
              static_cast<QWidget*>(ui.m_chkDriversTWAINFailOpenNotPresent),
              static_cast<QWidget*>(ui.m_chkDriversTWAINUnsupportedErr),
              static_cast<QWidget*>(ui.m_chkDriversTWAINTopmost), static_cast<QWidget*>(ui.m_chkDriversLock),
              static_cast<QWidget*>(ui.m_cbxDriversProfile)}) {
            w->setEnabled(false);
            w->setToolTip(tip);
        }
    }
    // This box stays connected, loaded and applied like the others; it is only hidden.
    m_driversUi.m_chkDriversTWAINFailOpenNotPresent->hide();
}

void CRJScannerQTModuleBase::ConnectDriversForm() {
    const Ui::DriversConfig& ui = m_driversUi;
    using Slot = void (CRJScannerQTModuleBase::*)(int);
    // Every check box shares the stateChanged(int) signature. The preset box is connected on its
    // own because currentIndexChanged is overloaded and must be picked with qOverload<int>.
    const std::pair<QCheckBox*, Slot> boxes[] = {
        {ui.m_chkDriversDefaultWIAUI, &CRJScannerQTModuleBase::on_m_chkDriversDefaultWIAUI_stateChanged},
        {ui.m_chkDriversTWAINAutoXfer, &CRJScannerQTModuleBase::on_m_chkDriversTWAINAutoXfer_stateChanged},
        {ui.m_chkDriversTWAINAutoClose, &CRJScannerQTModuleBase::on_m_chkDriversTWAINAutoClose_stateChanged},
        {ui.m_chkDriversTWAINForceUILess,
         &CRJScannerQTModuleBase::on_m_chkDriversTWAINForceUILess_stateChanged},
        {ui.m_chkDriversTWAINProfileOverrides,
         &CRJScannerQTModuleBase::on_m_chkDriversTWAINProfileOverrides_stateChanged},
        {ui.m_chkDriversTWAINEndUserCompression,
         &CRJScannerQTModuleBase::on_m_chkDriversTWAINEndUserCompression_stateChanged},
        {ui.m_chkDriversTWAINRememberCompression,
         &CRJScannerQTModuleBase::on_m_chkDriversTWAINRememberCompression_stateChanged},
        {ui.m_chkDriversTWAINFailOpenNotPresent,
         &CRJScannerQTModuleBase::on_m_chkDriversTWAINFailOpenNotPresent_stateChanged},
        {ui.m_chkDriversTWAINTopmost, &CRJScannerQTModuleBase::on_m_chkDriversTWAINTopmost_stateChanged},
        {ui.m_chkDriversTWAINUnsupportedErr,
         &CRJScannerQTModuleBase::on_m_chkDriversTWAINUnsupportedErr_stateChanged},
        {ui.m_chkDriversLock, &CRJScannerQTModuleBase::on_m_chkDriversLock_stateChanged},
        {ui.m_chkDriversWIA1, &CRJScannerQTModuleBase::on_m_chkDriversWIA1_stateChanged}};
    for (const auto& [box, slot] : boxes)
        connect(box, &QCheckBox::stateChanged, this, slot);
    connect(ui.m_cbxDriversProfile, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CRJScannerQTModuleBase::on_m_cbxDriversProfile_currentIndexChanged);
}

CRJScannerQTModuleBase::~CRJScannerQTModuleBase() {
    TakeHal(nullptr);
}

// attach takes the caller's reference without adding one. The move assignment then releases the
// HAL held before, so passing nullptr just drops the current HAL.
void CRJScannerQTModuleBase::TakeHal(plat::IZRNHAL* hal) {
    plat::ComPtr<plat::IZRNHAL> taken;
    taken.attach(hal);
    m_pHAL = std::move(taken);  // the one held before is released here
}

bool CRJScannerQTModuleBase::IsAppsPanelUI() {
    return false;
}

std::u16string CRJScannerQTModuleBase::GetFileVersion(std::u16string path) {
    return GetFileVersionString(path);
}

bool CRJScannerQTModuleBase::IsUserAdmin() {
    return ProcessHoldsAdminGroup();
}

bool CRJScannerQTModuleBase::IsAdminGroupMember() {
    return UserIsInAdminGroup();
}

HRESULT CRJScannerQTModuleBase::SendHALControl(LONG lControlCode, BSTR strXMLIn, BSTR* pstrXMLOut,
                                               VARIANT* pvBufIn, VARIANT* pvBufOut) {
    HRESULT hr = plat::S_OK;
    DWORD outBits = 0;
    // outBits is registered by address and filled only after the HAL call, so the output trace can
    // report the pointer of the returned string.
    TracedCall trace(*this, u"SendHALControl");
    trace.input(
        &hr,
        u"lControlCode = [0x%08X], strXMLIn=%s, pstrXMLOut=[0x%08X], pvBufIn=[0x%08X], pvBufOut=[0x%08X]",
        static_cast<DWORD>(lControlCode), strXMLIn ? static_cast<const char16_t*>(strXMLIn) : u"NULL",
        PointerBits(pstrXMLOut), PointerBits(pvBufIn), PointerBits(pvBufOut));
    trace.outputs({{u"*pstrXMLOut=[0x%08X]", &outBits, PARAM_ULONG}});

    BSTR localOut = nullptr;
    VARIANT localIn, localOutVariant;
    plat::VariantInit(&localIn);
    plat::VariantInit(&localOutVariant);
    // The HAL always receives valid pointers. A missing output string or buffer is replaced by a
    // local one, which is cleaned up below.
    BSTR* out = pstrXMLOut ? pstrXMLOut : &localOut;
    // The two locals have only been initialized at this point, so returning early leaves nothing
    // to clear.
    if (!m_pHAL) {
        hr = plat::E_NOINTERFACE;
        return hr;
    }
    hr = m_pHAL->Control(lControlCode, strXMLIn, out, pvBufIn ? pvBufIn : &localIn,
                         pvBufOut ? pvBufOut : &localOutVariant);
    outBits = PointerBits(*out);
    if (plat::FAILED(hr))
        LogError(u"SendHALControl Exception caught. Error = 0x%08X, Description: %s", static_cast<DWORD>(hr),
                 plat::hresultMessage(hr));
    // The caller did not ask for the XML, but the HAL produced some. It is logged and freed so
    // that it does not leak. A string returned through the caller's pointer belongs to the caller.
    if (!pstrXMLOut && localOut) {
        LogWarn(u"SendHALControl losing orphaned XML output: %s", static_cast<const char16_t*>(localOut));
        plat::SysFreeString(localOut);
    }
    // Only the local variants are cleared; the caller's buffers are left as the HAL filled them.
    plat::VariantClear(&localIn);
    plat::VariantClear(&localOutVariant);
    return hr;
}

// This reads through m_strFriendlyName, so it depends on setGuid having run. Only a stored 2 turns
// the check off.
bool CRJScannerQTModuleBase::IsFirmwareCheckEnabled() {
    return ReadNotAsking(DeviceNameOf(m_strFriendlyName)) != 2;
}

void CRJScannerQTModuleBase::setNotAsking(int value) {
    TracedCall trace(*this, u"zrnfwupdater::setNotAsking");
    trace.input({}, u"Value: %d", value);
    // Any nonzero result from WriteNotAsking is treated as an error code.
    if (const LONG error = WriteNotAsking(DeviceNameOf(m_strFriendlyName), static_cast<DWORD>(value)))
        LogError(u"Cannot store NotAsking, error %d", error);
}

void CRJScannerQTModuleBase::UpdateAppsSettings() {}

void CRJScannerQTModuleBase::PadSpinBoxPrefix(QSpinBox* a, QSpinBox* b) {
    if (!a || !b) return;
    // Example: a maximum of 1000 has 4 digits and b's maximum of 10 has 2, so k is 2 and b gets
    // four blanks. When k is outside 1 to 9, b's existing prefix is left as it is.
    const int k = DecimalDigits(a->maximum()) - DecimalDigits(b->maximum());
    if (k >= 1 && k <= 9) b->setPrefix(QString(2 * k, QLatin1Char(' ')));
}

void CRJScannerQTModuleBase::setGuid(QString& guid) {
    // The class id must be stored first because FindDeviceKey reads it. The title is built last
    // because it needs the friendly name that ReadDeviceKey sets.
    m_strHalClsid = guid.toStdU16String();
    ReadDeviceKey();
    m_strPageTitle = QString::fromStdU16String(m_strFriendlyName) + QLatin1Char(' ') +
                     QCoreApplication::translate("RJScannerQTModuleConfigPanel", "Properties");
}

void CRJScannerQTModuleBase::ReadDeviceKey() {
    m_strDeviceKey = FindDeviceKey();
    m_strFriendlyName = GetDeviceKeyValue(u"FriendlyName");
    m_strHalModel = GetDeviceKeyValue(u"HAL_MODEL");
    // The folder is cleared before ProgramFilesX86MakerPath fills it, so a repeated setGuid does
    // not keep the previous model's folder.
    m_strModelFolder.clear();
    ProgramFilesX86MakerPath(m_strHalModel.c_str(), m_strModelFolder);
}

std::u16string CRJScannerQTModuleBase::FindDeviceKey() {
    return FindDeviceKeyPath(m_strHalClsid);
}

std::u16string CRJScannerQTModuleBase::GetDeviceKeyValue(const std::u16string& name) {
    return ReadDeviceKeyString(m_strDeviceKey, name);
}

int CRJScannerQTModuleBase::getModuleType() {
    return 1;
}

QStringList CRJScannerQTModuleBase::getSupportedModels() {
    return {m_strModelCode};
}

const QString& CRJScannerQTModuleBase::getModelName() {
    return m_strModelCode;
}

// The caller owns the returned pixmap and must delete it. Id 0 is the model's own picture, ids 1
// and 2 share one icon, and any id above 6 gets the generic scanner image.
QPixmap* CRJScannerQTModuleBase::getImage(uint id) const {
    QString path;
    switch (id) {
        case 0:
            path = QStringLiteral(":/images/") + m_strModelCode + QStringLiteral(".png");
            break;
        case 1:
        case 2:
            path = QStringLiteral(":/images/AppIcon2.png");
            break;
        case 3:
            path = QStringLiteral(":/images/QJConnector.png");
            break;
        case 4:
            path = QStringLiteral(":/images/QJLogo.png");
            break;
        case 5:
            path = QStringLiteral(":/images/CalibrateScanner.png");
            break;
        case 6:
            path = QStringLiteral(":/images/CleanScanner.png");
            break;
        default:
            path = QStringLiteral(":/images/Scanner.png");
            break;
    }
    return new QPixmap(path);
}

bool CRJScannerQTModuleBase::isActive() {
    return true;
}

const QString& CRJScannerQTModuleBase::getDisplayName() {
    return m_strDisplayName;
}

const QString& CRJScannerQTModuleBase::getStyleSheet() {
    return m_strStyleSheet;
}

const QString& CRJScannerQTModuleBase::getFontFileName() {
    return m_strFontFileName;
}

// Text passes through unchanged, and acceptText ignores what it is given.
QString CRJScannerQTModuleBase::filterText(QString text) {
    return text;
}

void CRJScannerQTModuleBase::acceptText(QString /*text*/) {}

// No advanced page is offered by either overload.
QWidget* CRJScannerQTModuleBase::getAdvancedUI(AdvancedUIID /*id*/) const {
    return nullptr;
}

QWidget* CRJScannerQTModuleBase::getAdvancedUI(AdvancedUIID /*id*/, QWidget* /*parent*/) const {
    return nullptr;
}

void CRJScannerQTModuleBase::NotifyPageChanged() {
    // Without a callback the changed flag is left untouched as well.
    if (!m_pCallback) return;
    m_bChanged = 1;
    m_pCallback(m_pUser, 1);
}

void CRJScannerQTModuleBase::AdjustSizes() {
    // Descendants are adjusted before the widget itself, so its own size hint already reflects
    // their new sizes.
    for (QWidget* child : findChildren<QWidget*>())
        child->adjustSize();
    adjustSize();
}

HRESULT CRJScannerQTModuleBase::FetchDocument(LONG code, MSXML6StoreSTL& store) {
    plat::Bstr answer;
    const HRESULT hr = SendHALControl(code, nullptr, answer.out(), nullptr, nullptr);
    // Only an exact S_OK goes on to parsing. Another success code, such as S_FALSE, is returned as
    // it is, and the store is left untouched.
    if (hr != plat::S_OK) return hr;
    return store.ParseXML(std::u16string(answer.view()).c_str()) && store.SeekRootNode() ? plat::S_OK
                                                                                         : plat::E_FAIL;
}

HRESULT CRJScannerQTModuleBase::SetEnumCapability(QString path, const std::map<QString, bool>& values,
                                                  bool notify) {
    plat::Bstr answer;
    HRESULT hr = SendHALControl(ZRNHAL_CC_GET_SUPPORTED, nullptr, answer.out(), nullptr, nullptr);
    if (plat::FAILED(hr)) return hr;
    MSXML6StoreSTL store;
    if (!store.ParseXML(std::u16string(answer.view()).c_str()) || !store.SeekRootNode()) return hr;
    // The map iterates in key order. Each key selects the Value element whose text equals it.
    // Example: the path "/Caps/Mode" with the key "A" gives "/Caps/Mode/Enum/Value[.='A']". The
    // first key that cannot be found or set returns E_FAIL, and the edits so far stay in the local
    // store only.
    for (const auto& [value, current] : values) {
        const QString node = path + QStringLiteral("/Enum/Value[.='") + value + QStringLiteral("']");
        if (!store.SetContext(node.toStdU16String().c_str()) ||
            !store.SetAttribute(u"IsCurrent", current ? u"true" : u"false"))
            return plat::E_FAIL;
    }
    std::u16string xml;
    if (!store.GetXML(xml)) return plat::E_FAIL;
    const plat::Bstr document(xml);
    hr = SendHALControl(ZRNHAL_CC_SET_CURRENT, document.get(), nullptr, nullptr, nullptr);
    // The host is told only after the HAL accepted the document, and only when the caller asks for
    // it.
    if (plat::SUCCEEDED(hr) && notify) moduleSettingsHaveChanged(this);
    return hr;
}

// The twelve plain slots all just report a change; the box state is read later by
// ApplyDriverSettings.
void CRJScannerQTModuleBase::on_m_chkDriversDefaultWIAUI_stateChanged(int) {
    NotifyPageChanged();
}
void CRJScannerQTModuleBase::on_m_chkDriversTWAINAutoXfer_stateChanged(int) {
    NotifyPageChanged();
}
void CRJScannerQTModuleBase::on_m_chkDriversTWAINAutoClose_stateChanged(int) {
    NotifyPageChanged();
}
void CRJScannerQTModuleBase::on_m_chkDriversTWAINForceUILess_stateChanged(int) {
    NotifyPageChanged();
}
void CRJScannerQTModuleBase::on_m_chkDriversTWAINProfileOverrides_stateChanged(int) {
    NotifyPageChanged();
}
void CRJScannerQTModuleBase::on_m_chkDriversTWAINEndUserCompression_stateChanged(int) {
    NotifyPageChanged();
}
void CRJScannerQTModuleBase::on_m_chkDriversTWAINRememberCompression_stateChanged(int) {
    NotifyPageChanged();
}
void CRJScannerQTModuleBase::on_m_chkDriversTWAINFailOpenNotPresent_stateChanged(int) {
    NotifyPageChanged();
}
void CRJScannerQTModuleBase::on_m_chkDriversTWAINTopmost_stateChanged(int) {
    NotifyPageChanged();
}
void CRJScannerQTModuleBase::on_m_chkDriversTWAINUnsupportedErr_stateChanged(int) {
    NotifyPageChanged();
}
void CRJScannerQTModuleBase::on_m_chkDriversLock_stateChanged(int) {
    NotifyPageChanged();
}
void CRJScannerQTModuleBase::on_m_cbxDriversProfile_currentIndexChanged(int) {
    NotifyPageChanged();
}

// The box is compared with the value loaded from HWProps.ini rather than with its previous state.
// Example: the loaded value is 0 and the user checks the box and answers No. setChecked(false)
// fires this slot again with 0, which equals the loaded value, so it returns without asking.
// Turning the box back to the loaded value also returns early, without reporting a change.
void CRJScannerQTModuleBase::on_m_chkDriversWIA1_stateChanged(int state) {
    const int checked = state == Qt::Checked ? 1 : 0;
    if (checked == m_nEmulateWIA10) return;
    const QString title = QCoreApplication::translate("CRJScannerQTModuleBase", "Attention!");
    const QString text = QCoreApplication::translate(
        "CRJScannerQTModuleBase", "This will change WIA driver behaviour. Do you want to continue?");
    if (Prompter().askYesNo(this, title, text) == PanelPrompter::Answer::No) {
        m_driversUi.m_chkDriversWIA1->setChecked(!checked);
        return;
    }
    NotifyPageChanged();
}
