// kdx-qz-host info: every question the application asks of a module, and its answer.
#include <cstring>
#include <span>
#include <string_view>
#include "platform/base/utf.h"
#include "platform/com/bstr.h"
#include "platform/com/task_memory.h"
#include "platform/graphics/picture.h"
#include "tools/kdx-qz-host/qz_host.h"

namespace {

// The fields of _QZSCANINFO in order, one 32-bit value each (the window and the tone record spelled out).
constexpr std::string_view kFields[] = {"Flatbed",
                                        "Sheetfed",
                                        "ADF",
                                        "TPA",
                                        "Endorser",
                                        "OpticalXResolution",
                                        "OpticalYResolution",
                                        "MaxBitDepthPerPixel",
                                        "BedWidth",
                                        "BedHeight",
                                        "ADFBedWidth",
                                        "ADFBedHeight",
                                        "ADFMaxPages",
                                        "SupportedCompressionType",
                                        "SupportedDataTypes",
                                        "WidthPixels",
                                        "WidthBytes",
                                        "Lines",
                                        "DataType",
                                        "PixelBits",
                                        "Intensity",
                                        "Contrast",
                                        "Threshold",
                                        "Xresolution",
                                        "Yresolution",
                                        "RedGamma",
                                        "GreenGamma",
                                        "BlueGamma",
                                        "Window.xPos",
                                        "Window.yPos",
                                        "Window.xExtent",
                                        "Window.yExtent",
                                        "ToneMapParams.Saturation",
                                        "ToneMapParams.Sharpen",
                                        "ToneMapParams.Hue",
                                        "ToneMapParams.RedGamma",
                                        "ToneMapParams.GreenGamma",
                                        "ToneMapParams.BlueGamma",
                                        "ToneMapParams.GreyGamma",
                                        "ScanHardware",
                                        "Duplex",
                                        "ColorDropOut",
                                        "Negative",
                                        "Mirror",
                                        "AutoBack",
                                        "ScanDirection",
                                        "Demoire",
                                        "ToneMap",
                                        "Compression",
                                        "RawDataFormat",
                                        "RawPixelOrder",
                                        "bNeedDataAlignment",
                                        "DelayBetweenRead",
                                        "MaxBufferSize",
                                        "Value",
                                        "LinesScanned",
                                        "PagesScanned",
                                        "ActiveSide"};
// Ties the name table to the record's size: each field is 4 bytes, so adding or removing a name
// without changing _QZSCANINFO fails to compile. PrintModuleInfo copies the record as 32-bit words
// on the strength of this.
static_assert(std::size(kFields) * 4 == sizeof(_QZSCANINFO));

// A failing HRESULT replaces the value text. Callers always build the value first, even when it is
// then unused.
void Line(std::ostream& out, std::string_view name, plat::HRESULT hr, const std::string& value) {
    out << name << ": " << (plat::FAILED(hr) ? HresultText(hr) : value) << "\n";
}

// The getter is taken as a pointer to member so that one helper serves every BSTR property. The
// Bstr owns whatever string the module returns; a successful call that leaves it null prints
// "(null)".
void Text(std::ostream& out, std::string_view name, plat::HRESULT (IHardwareInterface::*get)(plat::BSTR*),
          IHardwareInterface& module) {
    plat::Bstr text;
    const plat::HRESULT hr = (module.*get)(text.out());
    Line(out, name, hr, text.get() ? plat::toUtf8(text.view()) : "(null)");
}

// The value starts at 0, so a getter that succeeds without writing anything prints 0.
void Number(std::ostream& out, std::string_view name, plat::HRESULT (IHardwareInterface::*get)(plat::LONG*),
            IHardwareInterface& module) {
    plat::LONG value = 0;
    const plat::HRESULT hr = (module.*get)(&value);
    Line(out, name, hr, std::to_string(value));
}

// The GUID is zero-initialized, so a getter that succeeds without writing prints the all-zero
// GUID's text.
void Guid(std::ostream& out, std::string_view name, plat::HRESULT (IHardwareInterface::*get)(plat::GUID*),
          IHardwareInterface& module) {
    plat::GUID value{};
    const plat::HRESULT hr = (module.*get)(&value);
    Line(out, name, hr, plat::toUtf8(plat::guidToString(value)));
}

}  // namespace

// Asks each question in a fixed order and prints one line per answer, plus one GetDefaults line
// with every field. Each call is independent of the others. It always returns 0, because failures
// are printed as their HRESULT rather than stopping the listing.
int PrintModuleInfo(IHardwareInterface& module, std::ostream& out) {
    Text(out, "FriendlyName", &IHardwareInterface::get_FriendlyName, module);
    Text(out, "ShortName", &IHardwareInterface::get_ShortName, module);
    Number(out, "HasISISSupport", &IHardwareInterface::get_HasISISSupport, module);
    Text(out, "ISISDriverName", &IHardwareInterface::get_ISISDriverName, module);
    Number(out, "IsInstalled", &IHardwareInterface::IsInstalled, module);
    // get_EventCount gives a 16-bit count, which does not fit Number's LONG getter type.
    std::int16_t events = 0;
    const plat::HRESULT counted = module.get_EventCount(&events);
    Line(out, "EventCount", counted, std::to_string(events));
    Text(out, "EventNames", &IHardwareInterface::get_EventNames, module);
    Text(out, "SupportedResolutions", &IHardwareInterface::get_SupportedResolutions, module);
    Text(out, "SupportedImageCaps", &IHardwareInterface::get_SupportedImageCaps, module);
    Number(out, "HasMFButton", &IHardwareInterface::get_HasMFButton, module);
    Guid(out, "GetInterface", &IHardwareInterface::GetInterface, module);
    Guid(out, "GetDevicePoperties", &IHardwareInterface::GetDevicePoperties, module);
    // Tries presentation indexes 0, 1 and 2. Any picture returned is released at once, since only
    // the HRESULT is reported. A success prints "a picture" even when no picture came back.
    for (plat::ULONG index = 0; index < 3; ++index) {
        plat::IPicture* picture = nullptr;
        const plat::HRESULT hr = module.GetPresentation(index, &picture);
        if (picture) picture->Release();
        Line(out, "GetPresentation " + std::to_string(index), hr, "a picture");
    }
    plat::LONG error = 0;
    plat::Bstr message;
    // Both outputs go on one line: error 5 with message "busy" prints "5 busy", and a null message
    // prints just "5".
    const plat::HRESULT asked = module.GetLastError(&error, message.out());
    Line(out, "GetLastError", asked,
         std::to_string(error) + (message.get() ? " " + plat::toUtf8(message.view()) : ""));
    // The module hands back a record in task memory; this side frees it with CoTaskMemFree once it
    // is copied.
    _QZSCANINFO* defaults = nullptr;
    const plat::HRESULT hr = module.GetDefaults(&defaults);
    // A success that returns a null record prints "GetDefaults: " with an empty value, because the
    // HRESULT did not fail.
    if (plat::FAILED(hr) || !defaults) {
        Line(out, "GetDefaults", hr, "");
        return 0;
    }
    // The record is read as a flat array of 32-bit words matched to kFields by position. This
    // relies on the static_assert above and prints, for example, " Flatbed=1 Sheetfed=0 ..." on
    // one line.
    std::int32_t words[std::size(kFields)];
    std::memcpy(words, defaults, sizeof words);
    plat::CoTaskMemFree(defaults);
    out << "GetDefaults:";
    for (std::size_t i = 0; i < std::size(kFields); ++i)
        out << " " << kFields[i] << "=" << words[i];
    out << "\n";
    return 0;
}
