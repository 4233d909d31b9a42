/*
 * Answers the fixed questions of the hardware interface for one scanner model from compile-time
 * constants and a few fields the constructor fills in, and hands each caller its own new string,
 * class id or default record. The constructor sets the names, size limits and default record, and
 * asks once for the OEM1 feature, which then picks the resolution list. String answers all go
 * through CopyString, and both class-id questions go through AnswerClass. Initialize puts this
 * model's wrapper in place before the engine opens the device, so it must run before scan commands
 * reach the wrapper.
 */
#include "qz4hal/module/kdx_scanner.h"

#include <cstring>
#include <string_view>
#include "platform/com/task_memory.h"
#include "qz4hal/presentation.h"
#include "qz4hal/twain_wrap_factory.h"
#include "support/module_path.h"

namespace {

using plat::E_NOTIMPL;
using plat::E_OUTOFMEMORY;
using plat::E_POINTER;
using plat::HRESULT;
using plat::S_OK;

constexpr char16_t kSupportedImageCaps[] =
    u"CUSTOMDSDATA,MOIRE,INVERT,MULTITWAIN,MULTISCANNER,DUPLEX,FLIPBACKSIDE,FRONTFEED,LCDPROFILES";
constexpr char16_t kModelFriendlyName[] = u"Telqa Orvandel";
constexpr char16_t kModelHardwareId[] = u"USB\\VID_E9D2&PID_04E1";
constexpr char16_t kEventNames[] = u"SIMPLEX:DUPLEX:FRONT_FEED:F1,F2,F3,F4,F5,F6,F7,F8";
constexpr char16_t kOEM1Resolutions[] = u"100,150,200,300,400,500,600";
constexpr char16_t kResolutions[] = u"200,300,600";
constexpr char16_t kShortName[] = u"KDX";
// Eight, as many as the comma-separated names after the last colon of kEventNames.
constexpr std::int16_t kEventCount = 8;

// The model's default settings, as GetDefaults hands them out.
constexpr _QZSCANINFO kDefaults = [] {
    _QZSCANINFO info{};
    info.ADF = 2;
    info.OpticalXResolution = 600;
    info.OpticalYResolution = 600;
    info.MaxBitDepthPerPixel = 16;
    info.BedWidth = 8500;
    info.BedHeight = 14000;
    info.ADFBedWidth = 8500;
    info.ADFBedHeight = 118000;
    info.ADFMaxPages = 50;
    info.SupportedCompressionType = QZSCANMODE_SUPPORT_JPEG;
    // BITONAL, GREY, COLOR, BLACK_BG, SUPPORT_DSDATA, SUPPORT_OVERSCAN, SUPPORT_MULTISCANNER,
    // SUPPORT_ZRN_TWAIN and SUPPORT_ZRN_MANUALFEED: the number the application has always been given.
    info.SupportedDataTypes = 0x28222807;
    // The pixel fields agree with Window: 2550 pixels by 3300 lines, and at 1 bit per pixel a row
    // is (2550 + 7) / 8 = 319 bytes, the same figures the engine's Config works out from this
    // window.
    info.WidthPixels = 2550;
    info.WidthBytes = 319;
    info.Lines = 3300;
    info.DataType = QZSCANMODE_BITONAL;
    info.PixelBits = 1;
    info.Intensity = 50;
    info.Contrast = 50;
    info.Threshold = 50;
    info.Xresolution = 300;
    info.Yresolution = 300;
    info.RedGamma = 185;
    info.GreenGamma = 185;
    info.BlueGamma = 185;
    info.Window = {0, 0, 2550, 3300};
    info.ScanHardware = QZSCANHRDW_ADF;
    info.RawPixelOrder = 1;
    info.bNeedDataAlignment = 1;
    info.MaxBufferSize = 64000;
    return info;
}();

// A new copy of `text` (null stays null) through `out`.
HRESULT CopyString(std::u16string_view text, bool null, plat::BSTR* out) {
    if (!out) return E_POINTER;
    if (null) {
        *out = nullptr;
        return S_OK;
    }
    // The length is passed explicitly, so the copy takes exactly the view's characters and needs
    // no terminating zero; *out is written only once the copy exists, so a failure leaves it
    // untouched.
    const plat::BSTR copy = plat::SysAllocStringLen(text.data(), static_cast<plat::UINT>(text.size()));
    if (!copy) return E_OUTOFMEMORY;
    *out = copy;
    return S_OK;
}

HRESULT CopyString(std::u16string_view text, plat::BSTR* out) {
    return CopyString(text, false, out);
}

HRESULT CopyString(plat::BSTR text, plat::BSTR* out) {
    // A null source gives a null answer, not an empty string.
    return CopyString(plat::bstrView(text), text == nullptr, out);
}

// GetInterface and GetDevicePoperties both answer with this same class id.
HRESULT AnswerClass(plat::GUID* out) {
    if (!out) return E_POINTER;
    *out = CLSID_Scanner_KDX;
    return S_OK;
}

}  // namespace

CKDX_Scanner::CKDX_Scanner(plat::IUnknown* outer) : plat::Object<IHardwareInterface>(outer) {
    m_bstrSupportedImageCaps = plat::Bstr(kSupportedImageCaps);
    m_strModelFriendlyName = kModelFriendlyName;
    m_bstrFriendlyName = plat::Bstr(kModelFriendlyName);
    m_strModelHardwareId = kModelHardwareId;
    m_lMinWidth = 225;
    m_lMinHeight = 200;
    m_lLongDocLimit = 14000;
    // Asked only here; m_bOEM1 then picks between the two resolution lists for the object's whole
    // life.
    m_bOEM1 = QueryFeature(u"OEM1");
    m_DefaultScanInfo = kDefaults;
}

HRESULT CKDX_Scanner::get_HasISISSupport(plat::LONG* /*pVal*/) {
    return E_NOTIMPL;
}

HRESULT CKDX_Scanner::get_FriendlyName(plat::BSTR* pVal) {
    // The name changes after a friendly number is set, so each call copies the current one.
    return CopyString(m_bstrFriendlyName.get(), pVal);
}

HRESULT CKDX_Scanner::get_ISISDriverName(plat::BSTR* /*pVal*/) {
    return E_NOTIMPL;
}

HRESULT CKDX_Scanner::IsInstalled(plat::LONG* Status) {
    if (!Status) return E_POINTER;
    return FindDevice(Status);
}

HRESULT CKDX_Scanner::get_EventCount(std::int16_t* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = kEventCount;
    return S_OK;
}

HRESULT CKDX_Scanner::get_EventNames(plat::BSTR* pVal) {
    return CopyString(kEventNames, pVal);
}

HRESULT CKDX_Scanner::get_SupportedResolutions(plat::BSTR* pVal) {
    return CopyString(m_bOEM1 ? kOEM1Resolutions : kResolutions, pVal);
}

HRESULT CKDX_Scanner::GetPresentation(plat::ULONG index, plat::IPicture** picon) {
    return LoadPresentationPicture(index, picon, GetOwnModuleHandle());
}

HRESULT CKDX_Scanner::GetInterface(plat::GUID* pVal) {
    return AnswerClass(pVal);
}

HRESULT CKDX_Scanner::GetDefaults(_QZSCANINFO** pVal) {
    if (!pVal) return E_POINTER;
    // The caller gets its own task-memory copy of the defaults and frees it with CoTaskMemFree;
    // the object's own record is never handed out.
    void* block = plat::CoTaskMemAlloc(sizeof(_QZSCANINFO));
    if (!block) return E_OUTOFMEMORY;
    std::memcpy(block, &m_DefaultScanInfo, sizeof(_QZSCANINFO));
    *pVal = static_cast<_QZSCANINFO*>(block);
    return S_OK;
}

HRESULT CKDX_Scanner::GetLastError(plat::LONG* error, plat::BSTR* errormsg) {
    if (!error || !errormsg) return E_POINTER;
    const HRESULT hr = CopyString(m_bstrErrorMessage.get(), errormsg);
    // *error is written only when the message copy worked, so on failure neither output is
    // changed.
    if (plat::SUCCEEDED(hr)) *error = m_lLastStatus;
    return hr;
}

HRESULT CKDX_Scanner::get_HasMFButton(plat::LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 1;
    return S_OK;
}

HRESULT CKDX_Scanner::get_SupportedImageCaps(plat::BSTR* pVal) {
    return CopyString(m_bstrSupportedImageCaps.get(), pVal);
}

HRESULT CKDX_Scanner::get_ShortName(plat::BSTR* pVal) {
    return CopyString(kShortName, pVal);
}

HRESULT CKDX_Scanner::GetDevicePoperties(plat::GUID* guid) {
    return AnswerClass(guid);
}

_QZSTATUS CKDX_Scanner::Initialize(_QZSCANINFO* pinfo) {
    // The model's own wrapper is made first, so the engine's Initialize finds one and makes no
    // plain wrapper; if making it fails, the engine still tries the plain kind.
    if (!m_pWrap) m_pWrap = QZ4MakeWrap(QZ4WrapKind::Over);
    return CQZ4ZRNHAL::Initialize(pinfo);
}
