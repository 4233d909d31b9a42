#include "lld/settings/kdx_scanner_settings.h"

#include <algorithm>
#include "platform/base/format.h"

namespace {

namespace wb = window_byte;

// The smallest multiple of `multiple` not below `value`.
std::uint64_t RoundUp(std::uint64_t value, std::uint64_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

// The longest sheet a carrier may hold, 118 inches.
constexpr std::uint64_t kCarrierMaxLength = 118000;

}  // namespace

CKDXScannerSettings::CKDXScannerSettings() = default;
CKDXScannerSettings::~CKDXScannerSettings() = default;

bool CKDXScannerSettings::ConvertXmlToSettingsForSource(MSXML6StoreBSTR& store, SettingsWindow& window) {
    if (!CScannerSettings_AV::ConvertXmlToSettingsForSource(store, window)) return false;
    RudizorWindow& win = window.descriptor;
    if (win.XRes != 200) return true;
    // The sensor reads 200 dpi scans at 300 dpi across; the line count stays.
    win.XRes = 300;
    const RudizorInq inquiry = CachedInquiryCopy();
    const BYTE mode = win.ImageComp;
    const DWORD bound = mode == 5   ? inquiry.ColorPixelBound
                        : mode == 2 ? inquiry.GrayPixelBound
                                    : inquiry.LineartPixelBound;
    DWORD pixels = win.Width * 10 / 12 * 300 / 1000;
    if (bound > 1) pixels = static_cast<DWORD>(RoundUp(pixels, bound));
    const DWORD bytesPerLine = mode == 5 ? pixels * 3 : mode == 2 ? pixels : (pixels + 7) / 8;
    win.PixelNum = static_cast<WORD>(bytesPerLine);
    win.HiBytePixelNum = static_cast<BYTE>(bytesPerLine >> 16);
    return true;
}

void CKDXScannerSettings::AdjustWindow(RudizorWindow& win) {
    if (!(win.FeedFlags & 0x10)) return;  // carrier sheets only
    const bool simplex = !(win.SetCapEx1 & 0x10);
    const std::uint64_t y = win.YRes;
    if (y == 0) return;
    const std::uint64_t top = win.YStart;
    const std::uint64_t length = win.Length;
    const bool compressed = win.CompressType != 0;
    std::uint64_t lines = y * (length * 10 / 12) / (simplex ? 1000 : 2000) + y + top * y / 1200;
    lines = std::min(lines, y * kCarrierMaxLength / 1000);
    // Uncompressed windows take the uncompressed alignment only; compressed ones the compressed
    // alignment and then whole JPEG blocks.
    const std::uint64_t plainAlign = simplex ? LineAlignSimplex() : LineAlignDuplex();
    const std::uint64_t jpegAlign = simplex ? LineAlignSimplexJpeg() : LineAlignDuplexJpeg();
    const std::uint64_t unit = simplex ? 1 : 2;
    if (!simplex) lines *= 2;
    if (!compressed) {
        if (plainAlign > 1) lines = RoundUp(lines, unit * plainAlign);
    } else {
        if (jpegAlign > 1) lines = RoundUp(lines, unit * jpegAlign);
        lines = RoundUp(lines, simplex ? 8 : 16);
    }
    win.LineNum = static_cast<WORD>(lines);
    win.HiByteLineNum = static_cast<BYTE>(lines >> 16);
    std::uint64_t windowLength = lines * 1200 / y;
    if (!simplex) windowLength /= 2;
    win.Length = static_cast<DWORD>(windowLength);
}

bool CKDXScannerSettings::ApplyNvData() {
    MSXML6StoreBSTR& store = *m_pStore;
    if (store.SetContext(u"//ClearRollerScanCount")) {
        RudizorNVMData nvm;
        {
            CDeviceDataLock lock;
            nvm = lock.CachedNVMData();
        }
        // The flatbed counter of this model holds the ADF count at the last roller reset.
        const DWORD sinceReset = nvm.ADFDuplexScanCount + nvm.ADFSimplexScanCount - nvm.FlatbedScanCount;
        store.SetString(plat::FormatWC(u"%d", static_cast<int>(sinceReset)).c_str());
    }
    return CScannerSettings_AV::ApplyNvData();
}
