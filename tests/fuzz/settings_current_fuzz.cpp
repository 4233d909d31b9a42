// Client settings documents against the settings model: whatever the text, SetCurrent answers one of its
// codes. What it keeps has converted already: it commits a merge only once its current document converted.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include "lld/contract/result_codes.h"
#include "lld/settings/kdx_scanner_settings.h"
#include "platform/base/utf.h"

namespace {

class Driver final : public ISettingsDriver {
  public:
    bool IsNewFamily() const override { return true; }
};

CKDXScannerSettings& Settings() {
    static Driver driver;
    static CKDXScannerSettings* settings = [] {
        auto* s = new CKDXScannerSettings();
        s->SetProductName(u"Telqa Orvandel");
        s->SetModelName(u"KDX");
        s->SetLineAlignments(32, 32, 8, 8);
        RudizorInq inq{};
        inq.ProductQualifier = 6;
        inq.ColorPixelBound = inq.GrayPixelBound = 8;
        inq.LineartPixelBound = 32;
        inq.HalftoneNum = 4;
        inq.ADFMaxWidth = 2550;
        RudizorNVMData nvm{};
        nvm.BornDay = 1;
        nvm.PowerSavingMinutes = 15;
        if (!s->Init(inq, nvm, u"", u"", &driver)) __builtin_trap();
        return s;
    }();
    return *settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CKDXScannerSettings& settings = Settings();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::u16string document = plat::toUtf16(text);
    const DWORD result = settings.SetCurrent(document.c_str());
    if (result != 0 && result != ZRNLLD_ERR_VALUE_ADJUSTED && result != ZRNLLD_ERR_LLD_FAILURE &&
        result != ZRNLLD_ERR_INVALID_XML && result != ZRNLLD_ERR_INVALID_VALUE)
        __builtin_trap();
    return 0;
}
