// The conversion of one document source of a current settings document into its window descriptor,
// gamma tables and colour matrix. Distances in documents are 1/1000 inch, in the window 1/1200 inch;
// every product is formed in 64 bits before it is stored in its field.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include "lld/settings/record_bytes.h"
#include "lld/settings/scanner_settings_av.h"
#include "lld/settings/settings_decimal.h"
#include "lld/settings/store_cursor.h"
#include "support/wide_to_int.h"
#include "support/xpath_literal.h"

namespace {

namespace wb = window_byte;

// Ends one source's conversion; the reason was logged where it was found.
struct ConvertFailure {};

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t multiple) {
    return multiple > 1 ? (value + multiple - 1) / multiple * multiple : value;
}

// Queries under one document source's path.
class SourceQuery final {
  public:
    SourceQuery(MSXML6StoreBSTR& store, std::u16string base) : m_store(store), m_base(std::move(base)) {}

    std::optional<std::u16string> Text(const std::u16string& element) const {
        return TextAt(m_store, m_base + u"//" + element);
    }
    std::optional<std::u16string> Current(const std::u16string& setting) const {
        return Text(setting + u"/Enum/Value[@IsCurrent=\"true\"]");
    }
    bool IsOn(const std::u16string& setting) const { return Current(setting) == u"On"; }
    std::optional<int> Range(const std::u16string& setting) const {
        const auto text = Text(setting + u"/Range/Value");
        if (!text) return std::nullopt;
        return WideToInt(*text);
    }
    // Moves the cursor to the first node the relative path selects.
    bool Select(const std::u16string& element) const {
        return m_store.SetContext((m_base + u"//" + element).c_str());
    }
    const std::u16string& Base() const { return m_base; }

  private:
    MSXML6StoreBSTR& m_store;
    std::u16string m_base;
};

bool OverscanOn(const std::optional<std::u16string>& v) {
    return v == u"On" || v == u"Auto";
}

}  // namespace

bool CScannerSettings_AV::ConvertXmlToSettingsForSource(MSXML6StoreBSTR& store, SettingsWindow& window) {
    try {
        ConvertSource(store, window);
        return true;
    } catch (const ConvertFailure&) {
        return false;
    }
}

void CScannerSettings_AV::ConvertSource(MSXML6StoreBSTR& store, SettingsWindow& out) {
    auto fail = [&](const char16_t* text) {
        LogError(text);
        throw ConvertFailure{};
    };
    const RudizorInq inquiry = CachedInquiryCopy();
    WindowDescriptor win{};
    std::array<BYTE, kGammaBufferSize> gamma{};
    std::array<BYTE, kMatrixSize> matrix{};
    win[wb::VendorSP] = 0xFF;
    win[wb::VSPLength] = m_byVSPLength;

    // 1. The source and its operating mode.
    const auto type = AttributeOf(store, u"Type");
    const bool flatbed = type == u"Flatbed";
    const bool adf = type == u"ADF";
    const SourceQuery source(store, BuildNodeXPath(store));
    const auto mode = source.Current(u"OperatingModes");
    if (!mode) fail(u"ConvertXmlToSettings cannot find current Operation mode for main source");
    if (*mode == u"Continuous")
        win[wb::SetCapEx1] |= 0x80;
    else
        win[wb::PagesPerJob] = 1;

    // 2. Double-feed detection, when the source has the sensor.
    if (source.Select(u"Sensors/List/Item[@Type=\"DFD\"]")) {
        const SourceQuery sensor(store, BuildNodeXPath(store));
        const int sensitivity = sensor.Range(u"Sensitivities").value_or(1);
        if (sensitivity < 0 || sensitivity > 2) fail(u"ConvertXmlToSettings cannot find DFD sensitivity");
        const auto enabled = sensor.Current(u"IsEnabled");
        if (!enabled) fail(u"ConvertXmlToSettings cannot find DFD state");
        const auto action = sensor.Current(u"Action");
        if (!action) fail(u"ConvertXmlToSettings cannot find DFD action mode");
        if (*enabled == u"On") win[wb::MFDenable] |= 0x10;
        if (*action == u"StopAndContinue") win[wb::MFDenable] |= 0x08;
        if (*action != u"Stop" && *action != u"StopAndContinue") win[wb::SetCapEx1] |= 0x40;
        constexpr BYTE kLevels[] = {128, 0, 127};
        win[wb::MFDlevel] = kLevels[sensitivity];
    }

    // 3. Paper handling.
    const bool lengthDetection = source.Current(u"LengthDetection") != u"Off";
    const auto handling = source.Current(u"PaperHandling");
    if (!handling) LogError(u"ConvertXmlToSettings failed to find current PaperHandling value");
    if (handling == u"Fragile") win[wb::UseTrans] |= 0x40;
    const bool longLength = source.IsOn(u"LongLengthEnabled");
    if (longLength) {
        win[wb::FeedFlags] |= 0x01;
        win[wb::MFDenable] &= static_cast<BYTE>(~0x10);
    }
    if (source.IsOn(u"CarrierSheetMode")) win[wb::FeedFlags] |= 0x10;
    const auto longDocument = source.Current(u"LongDocumentMode");
    if (!longDocument) LogInfo(u"ConvertXmlToSettings failed to find current LongDocumentMode value");
    if (longDocument == u"On") win[wb::FeedOptions] |= 0x20;
    if (adf && source.IsOn(u"Paperweight")) win[wb::FeedOptions] |= 0x08;
    if (!flatbed) {
        if (source.IsOn(u"CatchPageOnExit")) win[wb::FeedFlags] |= 0x20;
        if (source.IsOn(u"StopAfterPageLength")) win[wb::FeedFlags] |= 0x40;
        if (source.IsOn(u"DoNotRewindAfterStop")) win[wb::FeedFlags] |= 0x80;
    }

    // 4. Image sources: two set is duplex (the front one is converted), a back side alone is back only.
    const auto images = SelectAll(store, source.Base() + u"//Item[@Name=\"ImageSource\"][@IsSet=\"true\"]");
    if (images.empty()) fail(u"ConvertXmlToSettings cannot find current image source");
    images[0].Restore();
    const auto mainType = AttributeOf(store, u"Type");
    if (!mainType) fail(u"ConvertXmlToSettings cannot find main image source type");
    const bool duplex = images.size() >= 2;
    if (duplex) {
        images[1].Restore();
        const auto secondType = AttributeOf(store, u"Type");
        if (!secondType) fail(u"ConvertXmlToSettings cannot find second image source type");
        win[wb::SetCapEx1] |= 0x10;
        if (*mainType != u"Front" && *secondType == u"Front")
            images[1].Restore();
        else
            images[0].Restore();
    } else if (*mainType == u"Back") {
        win[wb::SetCapEx1] |= 0x08;
    }
    const SourceQuery image(store, BuildNodeXPath(store));

    // 5. Image processing.
    if (image.IsOn(u"DiscardBlankPages")) {
        const long long threshold = image.Range(u"BlankPageThreshold").value_or(0);
        win[wb::BlankPage] = static_cast<BYTE>(std::clamp<long long>(threshold * 255 / 100, 1, 255));
    }
    if (image.IsOn(u"AutoCrop")) win[wb::AutoCrop] |= 0x01;
    if (image.IsOn(u"Straighten")) win[wb::AutoCrop] |= 0x02;
    if (const auto rotation = image.Current(u"Rotations")) {
        const int degrees = WideToInt(*rotation);
        win[wb::Rotation] = degrees == 90 ? 1 : degrees == 180 ? 2 : degrees == 270 ? 3 : 0;
    }

    // 6. The stream: mode and resolution.
    if (!image.Select(u"Item[@Name=\"Stream\"][@IsSet=\"true\"]"))
        fail(u"ConvertXmlToSettings cannot find current stream");
    const int bitDepth = store.GetAttributeInt(u"BitDepth", 0);
    if (bitDepth == 0) fail(u"ConvertXmlToSettings cannot find current bit depth");
    const SourceQuery stream(store, BuildNodeXPath(store));
    const bool colour = bitDepth == 24;
    const bool gray = bitDepth == 8;
    const bool lineArt = !colour && !gray;
    win[wb::ImageComp] = colour ? 5 : gray ? 2 : 0;
    win[wb::BitsPerChannel] = lineArt ? 1 : 8;
    PutU16(win, wb::HalftoneNum, lineArt ? 0 : m_wHalftone);
    const int resolution = stream.Current(u"Resolutions") ? WideToInt(*stream.Current(u"Resolutions")) : 0;
    if (resolution < 1) fail(u"ConvertXmlToSettings cannot find current resolution");
    PutU16(win, wb::XRes, static_cast<DWORD>(resolution));
    PutU16(win, wb::YRes, static_cast<DWORD>(resolution));
    if (const auto filter = stream.Current(u"ImageFilters")) {
        const long long strength =
            std::min<long long>(std::max(stream.Range(u"FilterMask").value_or(1), 1) * 17LL, 255);
        if (*filter == u"Blur") win[wb::Blur] = static_cast<BYTE>(strength);
        if (*filter == u"Sharpen") win[wb::Sharpen] = static_cast<BYTE>(strength);
    }

    // 7. Frame and overscan.
    if (!store.SetContext((stream.Base() + u"/Frame").c_str()))
        fail(u"ConvertXmlToSettings cannot find Frame");
    const std::u16string framePath = BuildNodeXPath(store);
    auto overscanOf = [&](const char16_t* side) -> std::optional<std::u16string> {
        if (!store.SetContext((framePath + u"/" + side).c_str())) return std::nullopt;
        return AttributeOf(store, u"OverScan");
    };
    const auto oTop = overscanOf(u"Top"), oLeft = overscanOf(u"Left");
    const auto oWidth = overscanOf(u"Width"), oLength = overscanOf(u"Length");
    bool hOver = OverscanOn(oLeft) || OverscanOn(oWidth) || oTop == u"Auto" || oLength == u"Auto";
    bool vOver = OverscanOn(oTop) || OverscanOn(oLength) || oLeft == u"Auto" || oWidth == u"Auto";
    if (longLength) {
        if (win[wb::AutoCrop]) hOver = vOver = false;
        win[wb::AutoCrop] = 0;
    } else if (win[wb::AutoCrop]) {
        hOver = vOver = true;
    }
    const DWORD head = vOver ? m_dwHeadTruncation : 0;
    const DWORD tail = vOver ? m_dwTailTruncation : 0;
    auto frameValue = [&](const char16_t* side) -> long long {
        const auto text = TextAt(store, framePath + u"/" + side);
        return text ? WideToInt(*text) : -1;
    };

    // 8. Width: no wider than the device; a narrower sheet-fed frame at the left edge is centred.
    const long long left = frameValue(u"Left");
    if (left < 0) fail(u"ConvertXmlToSettings cannot find Frame.Left");
    const long long top = frameValue(u"Top");
    if (top < 0) fail(u"ConvertXmlToSettings cannot find Frame.Top");
    std::uint64_t xStart = static_cast<std::uint64_t>(left) * 12 / 10;
    std::uint64_t yStart = static_cast<std::uint64_t>(top) * 12 / 10;
    long long frameWidth = frameValue(u"Width");
    if (frameWidth < 1) fail(u"ConvertXmlToSettings cannot find Frame.Width");
    std::uint64_t width = static_cast<std::uint64_t>(frameWidth) + (hOver ? 2ULL * m_dwOverscanExtra : 0);
    const std::uint64_t adfMaxWidth = inquiry.ADFMaxWidth;
    if (adfMaxWidth == 0) fail(u"ConvertXmlToSettings failed because ADFMaxWidth=0");
    const std::uint64_t maxWidth = adfMaxWidth * 10 / 3;
    if (width > maxWidth) {
        const std::uint64_t overscanWidth = inquiry.ExtValue165;
        width = (hOver && overscanWidth != 0 ? overscanWidth : adfMaxWidth) * 10 / 3;
        xStart = 0;
    } else if (!flatbed && xStart == 0) {
        xStart = (adfMaxWidth * 4 - width * 12 / 10) / 2;
    }
    PutU32(win, wb::XStart, static_cast<DWORD>(xStart));
    PutU32(win, wb::Width, static_cast<DWORD>(width * 12 / 10));

    // 9. Length, with the truncated head and tail when overscanning vertically.
    const long long frameLength = frameValue(u"Length");
    if (frameLength < 1) fail(u"ConvertXmlToSettings cannot find Frame.Length");
    std::uint64_t length = static_cast<std::uint64_t>(frameLength);
    if (vOver) length += (static_cast<std::uint64_t>(head) + tail) * 10 / 6;
    if (flatbed) {
        const std::uint64_t maxLength = static_cast<std::uint64_t>(inquiry.FlatbedMaxLength) * 10 / 3;
        if (length > maxLength) {
            length = maxLength;
            yStart = 0;
        }
    }
    PutU32(win, wb::YStart, static_cast<DWORD>(yStart));
    PutU32(win, wb::Length, static_cast<DWORD>(length * 12 / 10));
    // The model's adjustment sees the window as it is now; what it changes is applied at the end, over
    // the line count and length computed below.
    std::optional<RudizorWindow> adjusted;
    if (vOver) {
        RudizorWindow before, after;
        std::memcpy(&before, win.data(), sizeof(before));
        after = before;
        AdjustWindow(after);
        if (std::memcmp(&before, &after, sizeof(before)) != 0) adjusted = after;
    }

    // 10. Gamma tables.
    struct GammaSource {
        const char16_t* element;
        const char16_t* missing;
        const char16_t* unparsable;
    };
    auto parseInto = [&](const GammaSource& g, std::size_t channel) {
        const auto text = stream.Text(std::u16string(u"Gamma/EightBit/") + g.element);
        if (!text) fail(g.missing);
        if (!ParseGamma(text->c_str(), gamma.data() + channel * kGammaTableSize)) fail(g.unparsable);
    };
    if (colour) {
        parseInto({u"Red", u"ConvertXmlToSettings cannot find red gamma table",
                   u"ConvertXmlToSettings failed to parse red gamma table"},
                  0);
        parseInto({u"Green", u"ConvertXmlToSettings cannot find green gamma table",
                   u"ConvertXmlToSettings failed to parse green gamma table"},
                  1);
        parseInto({u"Blue", u"ConvertXmlToSettings cannot find blue gamma table",
                   u"ConvertXmlToSettings failed to parse blue gamma table"},
                  2);
    } else {
        parseInto({u"Gray", u"ConvertXmlToSettings cannot find gray gamma table",
                   u"ConvertXmlToSettings failed to parse gray gamma table"},
                  0);
        std::copy_n(gamma.begin(), kGammaTableSize, gamma.begin() + kGammaTableSize);
        std::copy_n(gamma.begin(), kGammaTableSize, gamma.begin() + 2 * kGammaTableSize);
    }

    // 11. Colour matrix.
    const auto matrixText = stream.Text(u"Matrix/TwelveBitMatrix");
    if (!matrixText) fail(u"ConvertXmlToSettings failed to find 3x3 matrix");
    if (!ParseMatrix(matrixText->c_str(), matrix.data()))
        fail(u"ConvertXmlToSettings failed to parse 3x3 matrix");

    // 12. Compression.
    const bool jpeg = stream.IsOn(u"JPEGTransfer");
    const bool plainLength = !lengthDetection && !vOver;
    if (jpeg) {
        const auto ratio = stream.Range(u"CompressionRatio");
        if (!ratio) fail(u"ConvertXmlToSettings failed to find current CompressionRatio value");
        BYTE subsampling = 4;
        if (colour) {
            const auto choice = stream.Current(u"CompressionSubSamping");
            if (!choice) fail(u"ConvertXmlToSettings failed to find current CompressionSubSamping value");
            subsampling = *choice == u"1" ? 3 : *choice == u"2" ? 2 : 1;
        }
        const long long r = *ratio, low = m_byJpegLow, high = m_byJpegHigh;
        long long q = r <= 50 ? low + (50 - low) * r / 50 : 50 + (high - 50) * (r - 50) / 50;
        q = std::clamp(q, low, std::max(low, high));
        win[wb::JpegQuality] = static_cast<BYTE>(q);
        win[wb::CompressType] = plainLength ? 3 : 2;
        win[wb::CompressArg] = subsampling;
    } else if (plainLength) {
        win[wb::FillShort] = 1;
    }

    // 13. Inversion (line art only).
    const auto invert = stream.Current(u"Invert");
    if (!invert) fail(u"ConvertXmlToSettings failed to find current Invert value");
    win[wb::RIF] = static_cast<BYTE>(3 | (lineArt && *invert == u"On" ? 0x80 : 0));
    win[wb::Brightness] = 0;
    win[wb::Contrast] = 0;

    // 14. Tone parameters per channel (red, green, blue).
    std::array<int, 3> brightness{}, contrast{};
    std::array<double, 3> gammaValue{};
    auto tone = [&](const std::u16string& channel) {
        const std::u16string depends =
            channel.empty() ? u"" : u"[@DependsOnValue=" + XPathLiteral(channel) + u"]";
        const auto b = stream.Text(u"Brightness" + depends + u"/Range/Value");
        if (!b) fail(u"ConvertXmlToSettings failed to find current Brightness value");
        const auto c = stream.Text(u"Contrast" + depends + u"/Range/Value");
        if (!c) fail(u"ConvertXmlToSettings failed to find current Contrast value");
        const auto g = stream.Text(u"GammaCorrection" + depends + u"/Range/Value");
        if (!g) fail(u"ConvertXmlToSettings failed to find current Gamma value");
        return std::tuple{WideToInt(*b), WideToInt(*c),
                          static_cast<double>(ParseDecimalMicro(*g)) / kMicroUnitsPerUnit};
    };
    if (colour && stream.Current(u"RGBChannel")) {
        const auto [bMain, cMain, gMain] = tone(u"Main");
        const char16_t* channels[] = {u"Red", u"Green", u"Blue"};
        for (std::size_t i = 0; i < 3; ++i) {
            const auto [b, c, g] = tone(channels[i]);
            brightness[i] = std::clamp<long long>(static_cast<long long>(bMain) - 128 + b, 0, 255);
            contrast[i] = std::clamp<long long>(static_cast<long long>(cMain) - 128 + c, 0, 255);
            gammaValue[i] = gMain * g;
        }
    } else {
        const auto [b, c, g] = tone(u"");
        brightness.fill(b);
        contrast.fill(c);
        gammaValue.fill(g);
    }

    // 15. Levels, exposure, highlight and shadow, threshold.
    const int white = stream.Range(u"WhiteLevel").value_or(255);
    const int black = stream.Range(u"BlackLevel").value_or(0);
    const auto red = stream.Range(u"Exposure/Red");
    if (!red) fail(u"ConvertXmlToSettings failed to find current Exposure Red value");
    const auto green = stream.Range(u"Exposure/Green");
    if (!green) fail(u"ConvertXmlToSettings failed to find current Exposure Green value");
    const auto blue = stream.Range(u"Exposure/Blue");
    if (!blue) fail(u"ConvertXmlToSettings failed to find current Exposure Blue value");
    const auto highlight = stream.Range(u"Highlight");
    if (!highlight) fail(u"ConvertXmlToSettings failed to find current Highlight value");
    const auto shadow = stream.Range(u"Shadow");
    if (!shadow) fail(u"ConvertXmlToSettings failed to find current Shadow value");
    PutU16(win, wb::RExposure, static_cast<DWORD>(*red));
    PutU16(win, wb::GExposure, static_cast<DWORD>(*green));
    PutU16(win, wb::BExposure, static_cast<DWORD>(*blue));
    win[wb::Highlight] = static_cast<BYTE>(*highlight);
    win[wb::Shadow] = static_cast<BYTE>(*shadow);
    win[wb::Threshold] = 128;
    if (lineArt) {
        const auto threshold = stream.Range(u"Threshold");
        if (!threshold) fail(u"ConvertXmlToSettings failed to find current Threshold value");
        win[wb::Threshold] = *threshold == 0 ? 1 : static_cast<BYTE>(*threshold);
    }

    // 16. Filters (drop-out colour).
    const auto dropOut = stream.Current(u"Filters");
    if (!dropOut) fail(u"ConvertXmlToSettings failed to find current Filter value");
    BYTE adfByte = flatbed ? 0x40 : 0xC0;
    if (colour)
        adfByte |= 0x20;
    else
        adfByte |= *dropOut == u"Red"     ? 0x08
                   : *dropOut == u"Green" ? 0x10
                   : *dropOut == u"Blue"  ? 0x18
                                          : 0x30;
    win[wb::ADF] = adfByte;

    // 17. Size in pixels and lines.
    const bool compressed = win[wb::CompressType] != 0;
    std::uint64_t bound = colour ? inquiry.ColorPixelBound
                          : gray ? inquiry.GrayPixelBound
                                 : inquiry.LineartPixelBound;
    if (compressed && !(m_pDriver && m_pDriver->IsNewFamily())) bound = 8;
    std::uint64_t lines = length * static_cast<std::uint64_t>(resolution) / 1000;
    if (duplex)
        lines = RoundUp(lines * 2, 2ULL * (compressed ? m_dwDuplexJpegLineAlign : m_dwDuplexLineAlign));
    else
        lines = RoundUp(lines, compressed ? m_dwSimplexJpegLineAlign : m_dwSimplexLineAlign);
    const std::uint64_t pixels = RoundUp(width * static_cast<std::uint64_t>(resolution) / 1000, bound);
    if (!(m_pDriver && m_pDriver->IsNewFamily()))
        PutU32(win, wb::Width, static_cast<DWORD>(pixels * 1200 / static_cast<std::uint64_t>(resolution)));
    const std::uint64_t bytesPerLine = colour ? pixels * 3 : gray ? pixels : (pixels + 7) / 8;
    PutU16(win, wb::PixelNum, static_cast<DWORD>(bytesPerLine));
    win[wb::HiBytePixelNum] = static_cast<BYTE>(bytesPerLine >> 16);
    PutU16(win, wb::LineNum, static_cast<DWORD>(lines));
    win[wb::HiByteLineNum] = static_cast<BYTE>(lines >> 16);
    win[wb::BackgroundLines] = 0;
    std::uint64_t windowLength = lines * 1200 / static_cast<std::uint64_t>(resolution);
    if (duplex) windowLength /= 2;
    PutU32(win, wb::Length, static_cast<DWORD>(windowLength));
    if (adjusted) {
        PutU32(win, wb::Length, adjusted->Length);
        PutU16(win, wb::LineNum, adjusted->LineNum);
        win[wb::HiByteLineNum] = adjusted->HiByteLineNum;
    }

    // 18. The tone curve and the black and white levels through every table byte.
    for (std::size_t channel = 0; channel < 3; ++channel) {
        for (std::size_t i = 0; i < kGammaTableSize; ++i) {
            BYTE& entry = gamma[channel * kGammaTableSize + i];
            const BYTE value = ToneCurve(entry, brightness[channel], contrast[channel], gammaValue[channel]);
            entry = value < black ? 0 : value > white ? 255 : value;
        }
    }

    // 19. Line art: threshold, error diffusion or a halftone pattern.
    if (lineArt) {
        const auto reduction = stream.Current(u"BitDepthReductions");
        if (!reduction) fail(u"ConvertXmlToSettings failed to find current Bitdepth reduction value");
        const BYTE patterns = inquiry.HalftoneNum;
        if (*reduction == u"ErrorDiffusion") {
            win[wb::ImageComp] = 1;
            PutU16(win, wb::HalftoneNum, patterns);
        } else if (reduction->starts_with(u"Halftone")) {
            const int number = WideToInt(std::u16string_view(*reduction).substr(8));
            if (number < 0 || number >= patterns) {
                LogError(u"ConvertXmlToSettings failed because of bad HalftoneNum=%d", number);
                throw ConvertFailure{};
            }
            win[wb::ImageComp] = 1;
            PutU16(win, wb::HalftoneNum, static_cast<DWORD>(number));
        } else if (*reduction != u"Threshold") {
            fail(u"ConvertXmlToSettings failed because of unsupported Bitdepth reduction");
        }
    }

    std::memcpy(&out.descriptor, win.data(), sizeof(out.descriptor));
    out.gamma = gamma;
    std::memcpy(&out.matrix, matrix.data(), sizeof(out.matrix));
    out.headTruncation = head;
    out.tailTruncation = tail;
}
