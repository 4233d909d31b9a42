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

// Rounds value up to the next multiple; a multiple of 0 or 1 returns value as it is. For example,
// RoundUp(101, 8) gives 108 / 8 * 8 = 104.
std::uint64_t RoundUp(std::uint64_t value, std::uint64_t multiple) {
    return multiple > 1 ? (value + multiple - 1) / multiple * multiple : value;
}

// Queries under one document source's path.
class SourceQuery final {
  public:
    // Holds a reference to the store, so the store must outlive the query. Every query shares the
    // store's single cursor.
    SourceQuery(MSXML6StoreBSTR& store, std::u16string base) : m_store(store), m_base(std::move(base)) {}

    // The "//" matches the element at any depth below the base node, not only as a direct child.
    std::optional<std::u16string> Text(const std::u16string& element) const {
        return TextAt(m_store, m_base + u"//" + element);
    }
    // Gives the text of the enum value marked IsCurrent="true", or nullopt when no value is
    // marked.
    std::optional<std::u16string> Current(const std::u16string& setting) const {
        return Text(setting + u"/Enum/Value[@IsCurrent=\"true\"]");
    }
    // A missing setting counts as off, because nullopt never equals "On".
    bool IsOn(const std::u16string& setting) const { return Current(setting) == u"On"; }
    // Gives nullopt only when the value's text is absent. Otherwise it returns whatever WideToInt
    // makes of the text.
    std::optional<int> Range(const std::u16string& setting) const {
        const auto text = Text(setting + u"/Range/Value");
        if (!text) return std::nullopt;
        return WideToInt(*text);
    }
    // Moves the cursor to the first node the relative path selects.
    bool Select(const std::u16string& element) const {
        // Moves the store's shared cursor. A later AttributeOf or BuildNodeXPath call reads the
        // node it lands on.
        return m_store.SetContext((m_base + u"//" + element).c_str());
    }
    const std::u16string& Base() const { return m_base; }

  private:
    MSXML6StoreBSTR& m_store;
    std::u16string m_base;
};

// A missing attribute counts as no overscan.
bool OverscanOn(const std::optional<std::u16string>& v) {
    return v == u"On" || v == u"Auto";
}

}  // namespace

// Turns a ConvertFailure into false. The window is written only after every step succeeds, so on
// false it keeps its earlier contents.
bool CScannerSettings_AV::ConvertXmlToSettingsForSource(MSXML6StoreBSTR& store, SettingsWindow& window) {
    try {
        ConvertSource(store, window);
        return true;
    } catch (const ConvertFailure&) {
        return false;
    }
}

// What the steps of one source's conversion learn and build, in the order they learn it.
struct CScannerSettings_AV::SourceConversion {
    // The cursor on this store moves from step to step, and each step reads the node an earlier
    // step selected.
    MSXML6StoreBSTR& store;
    // A copy of the cached inquiry, taken once when the conversion starts.
    const RudizorInq inquiry;
    // Zero-initialised, so any field no step sets is sent as 0.
    WindowDescriptor win{};
    // Holds the red, green and blue tables one after another, with channel n starting at n *
    // kGammaTableSize.
    std::array<BYTE, kGammaBufferSize> gamma{};
    std::array<BYTE, kMatrixSize> matrix{};
    // Taken from the source's Type attribute. For any other type both flags stay false.
    bool flatbed = false;
    bool adf = false;
    std::optional<SourceQuery> source;
    // True unless LengthDetection is explicitly "Off", so a missing value counts as on.
    bool lengthDetection = false;
    bool longLength = false;
    // True when two or more image sources are set.
    bool duplex = false;
    std::optional<SourceQuery> image;
    std::optional<SourceQuery> stream;
    bool colour = false;
    bool gray = false;
    bool lineArt = false;
    // In dots per inch, because the size step multiplies it by distances in 1/1000 inch and
    // divides by 1000.
    int resolution = 0;
    std::u16string framePath;
    bool hOver = false;
    bool vOver = false;
    // Copied from the base-class truncation lengths only when overscanning vertically, and 0
    // otherwise.
    DWORD head = 0;
    DWORD tail = 0;
    // In 1/1000 inch, including the overscan margins when overscanning horizontally.
    std::uint64_t width = 0;
    // Already converted to 1/1200 inch.
    std::uint64_t yStart = 0;
    std::uint64_t length = 0;
    // The model's adjustment of the window, applied at the end.
    std::optional<RudizorWindow> adjusted;
    // Indexed as red, green, blue. Filled by ConvertTone and consumed by ApplyToneCurve.
    std::array<int, 3> brightness{}, contrast{};
    std::array<double, 3> gammaValue{};
    // Table values below black become 0 and values above white become 255.
    int white = 255;
    int black = 0;

    // The frame's value on `side`, -1 when it is missing.
    long long FrameValue(const char16_t* side) const {
        // The callers reject a negative value (and a value below 1 for width and length) as
        // missing.
        const auto text = TextAt(store, framePath + u"/" + side);
        return text ? WideToInt(*text) : -1;
    }
};

// Logs the text, then throws. Because it is [[noreturn]], callers can dereference an optional
// right after checking it.
void CScannerSettings_AV::Fail(const char16_t* text) {
    LogError(text);
    throw ConvertFailure{};
}

// The order of the steps matters. ConvertMode sets source, SelectImageSource uses it, and
// ConvertStream builds on image. ConvertOverscan needs longLength and the AutoCrop bits. Width and
// length need the overscan flags. ConvertSize reads CompressType, and ConvertLineArt overrides
// ImageComp and HalftoneNum set by ConvertStream.
void CScannerSettings_AV::ConvertSource(MSXML6StoreBSTR& store, SettingsWindow& out) {
    SourceConversion c{store, CachedInquiryCopy()};
    // VSPLength comes from SetWindowConstants, and is 24 unless the driver sets it.
    c.win[wb::VendorSP] = 0xFF;
    c.win[wb::VSPLength] = m_byVSPLength;
    ConvertMode(c);
    ConvertDoubleFeed(c);
    ConvertPaperHandling(c);
    SelectImageSource(c);
    ConvertImageProcessing(c);
    ConvertStream(c);
    ConvertOverscan(c);
    ConvertWidth(c);
    ConvertLength(c);
    ConvertGamma(c);
    ConvertMatrix(c);
    ConvertCompression(c);
    ConvertInversion(c);
    ConvertTone(c);
    ConvertLevels(c);
    ConvertDropOut(c);
    ConvertSize(c);
    ApplyToneCurve(c);
    ConvertLineArt(c);

    // The only writes to the output. They happen only after every step has succeeded.
    std::memcpy(&out.descriptor, c.win.data(), sizeof(out.descriptor));
    out.gamma = c.gamma;
    std::memcpy(&out.matrix, c.matrix.data(), sizeof(out.matrix));
    out.headTruncation = c.head;
    out.tailTruncation = c.tail;
}

// The source and its operating mode.
void CScannerSettings_AV::ConvertMode(SourceConversion& c) {
    // Reads the node under the cursor at entry, which must be the document source item.
    const auto type = AttributeOf(c.store, u"Type");
    c.flatbed = type == u"Flatbed";
    c.adf = type == u"ADF";
    // The source path is captured before any Select moves the cursor away from the source node.
    c.source.emplace(c.store, BuildNodeXPath(c.store));
    const auto mode = c.source->Current(u"OperatingModes");
    if (!mode) Fail(u"ConvertXmlToSettings cannot find current Operation mode for main source");
    // Continuous sets bit 0x80 of SetCapEx1; any other mode limits the job to one page.
    if (*mode == u"Continuous")
        c.win[wb::SetCapEx1] |= 0x80;
    else
        c.win[wb::PagesPerJob] = 1;
}

// Double-feed detection, when the source has the sensor.
void CScannerSettings_AV::ConvertDoubleFeed(SourceConversion& c) {
    // A source without a DFD sensor item leaves the double-feed bytes at 0. When the item is
    // found, the cursor now sits on it, and the next line captures its path.
    if (!c.source->Select(u"Sensors/List/Item[@Type=\"DFD\"]")) return;
    auto& win = c.win;
    const SourceQuery sensor(c.store, BuildNodeXPath(c.store));
    // A missing sensitivity defaults to 1. Only 0 to 2 are accepted, because the value indexes
    // kLevels.
    const int sensitivity = sensor.Range(u"Sensitivities").value_or(1);
    if (sensitivity < 0 || sensitivity > 2) Fail(u"ConvertXmlToSettings cannot find DFD sensitivity");
    const auto enabled = sensor.Current(u"IsEnabled");
    if (!enabled) Fail(u"ConvertXmlToSettings cannot find DFD state");
    const auto action = sensor.Current(u"Action");
    if (!action) Fail(u"ConvertXmlToSettings cannot find DFD action mode");
    // Enabled sets 0x10, StopAndContinue sets 0x08, and any action other than Stop or
    // StopAndContinue sets 0x40 in SetCapEx1.
    if (*enabled == u"On") win[wb::MFDenable] |= 0x10;
    if (*action == u"StopAndContinue") win[wb::MFDenable] |= 0x08;
    if (*action != u"Stop" && *action != u"StopAndContinue") win[wb::SetCapEx1] |= 0x40;
    // Maps sensitivity 0 to 128, 1 to 0 and 2 to 127, so the default of 1 writes level 0.
    constexpr BYTE kLevels[] = {128, 0, 127};
    win[wb::MFDlevel] = kLevels[sensitivity];
}

// No value here ends the conversion; missing values are logged or treated as off.
void CScannerSettings_AV::ConvertPaperHandling(SourceConversion& c) {
    auto& win = c.win;
    const SourceQuery& source = *c.source;
    c.lengthDetection = source.Current(u"LengthDetection") != u"Off";
    const auto handling = source.Current(u"PaperHandling");
    // A missing PaperHandling is only logged, and the step carries on without the fragile bit.
    if (!handling) LogError(u"ConvertXmlToSettings failed to find current PaperHandling value");
    if (handling == u"Fragile") win[wb::UseTrans] |= 0x40;
    c.longLength = source.IsOn(u"LongLengthEnabled");
    // Long-length mode clears the double-feed enable bit that ConvertDoubleFeed set, which is why
    // this step runs after it.
    if (c.longLength) {
        win[wb::FeedFlags] |= 0x01;
        win[wb::MFDenable] &= static_cast<BYTE>(~0x10);
    }
    if (source.IsOn(u"CarrierSheetMode")) win[wb::FeedFlags] |= 0x10;
    const auto longDocument = source.Current(u"LongDocumentMode");
    if (!longDocument) LogInfo(u"ConvertXmlToSettings failed to find current LongDocumentMode value");
    if (longDocument == u"On") win[wb::FeedOptions] |= 0x20;
    // Paperweight is honoured only for an ADF source.
    if (c.adf && source.IsOn(u"Paperweight")) win[wb::FeedOptions] |= 0x08;
    // These feed flags apply to every source type except flatbed.
    if (!c.flatbed) {
        if (source.IsOn(u"CatchPageOnExit")) win[wb::FeedFlags] |= 0x20;
        if (source.IsOn(u"StopAfterPageLength")) win[wb::FeedFlags] |= 0x40;
        if (source.IsOn(u"DoNotRewindAfterStop")) win[wb::FeedFlags] |= 0x80;
    }
}

// Two image sources set is duplex (the front one is converted), a back side alone is back only.
void CScannerSettings_AV::SelectImageSource(SourceConversion& c) {
    MSXML6StoreBSTR& store = c.store;
    // Saves the cursor position of each set image source. Restore() moves the cursor back to that
    // position.
    const auto images =
        SelectAll(store, c.source->Base() + u"//Item[@Name=\"ImageSource\"][@IsSet=\"true\"]");
    if (images.empty()) Fail(u"ConvertXmlToSettings cannot find current image source");
    // Moves the cursor to the first source to read its Type.
    images[0].Restore();
    const auto mainType = AttributeOf(store, u"Type");
    if (!mainType) Fail(u"ConvertXmlToSettings cannot find main image source type");
    // Only the first two set sources are considered; any further ones are ignored.
    c.duplex = images.size() >= 2;
    if (c.duplex) {
        images[1].Restore();
        const auto secondType = AttributeOf(store, u"Type");
        if (!secondType) Fail(u"ConvertXmlToSettings cannot find second image source type");
        c.win[wb::SetCapEx1] |= 0x10;
        // Converts the second source only when it is Front and the first is not. For example, Back
        // then Front converts the second, Front then Back converts the first, and Back then Back
        // converts the first.
        if (*mainType != u"Front" && *secondType == u"Front")
            images[1].Restore();
        else
            images[0].Restore();
    } else if (*mainType == u"Back") {
        // Only a single source of type Back sets the back-only bit.
        c.win[wb::SetCapEx1] |= 0x08;
    }
    // Builds the image query from whichever source the cursor was last restored to.
    c.image.emplace(store, BuildNodeXPath(store));
}

void CScannerSettings_AV::ConvertImageProcessing(SourceConversion& c) {
    auto& win = c.win;
    const SourceQuery& image = *c.image;
    if (image.IsOn(u"DiscardBlankPages")) {
        // Converts the percentage to 1..255, so 50 gives 50 * 255 / 100 = 127. A missing or 0
        // threshold still gives 1, so the byte is never 0 while discarding is on.
        const long long threshold = image.Range(u"BlankPageThreshold").value_or(0);
        win[wb::BlankPage] = static_cast<BYTE>(std::clamp<long long>(threshold * 255 / 100, 1, 255));
    }
    // The AutoCrop bits are read again by ConvertOverscan, which may clear them.
    if (image.IsOn(u"AutoCrop")) win[wb::AutoCrop] |= 0x01;
    if (image.IsOn(u"Straighten")) win[wb::AutoCrop] |= 0x02;
    if (const auto rotation = image.Current(u"Rotations")) {
        const int degrees = WideToInt(*rotation);
        // 90, 180 and 270 map to 1, 2 and 3; any other value writes 0. A missing rotation leaves
        // the byte at its zero start.
        win[wb::Rotation] = degrees == 90 ? 1 : degrees == 180 ? 2 : degrees == 270 ? 3 : 0;
    }
}

// The stream: mode and resolution.
void CScannerSettings_AV::ConvertStream(SourceConversion& c) {
    auto& win = c.win;
    MSXML6StoreBSTR& store = c.store;
    // Leaves the cursor on the stream item, which GetAttributeInt reads next.
    if (!c.image->Select(u"Item[@Name=\"Stream\"][@IsSet=\"true\"]"))
        Fail(u"ConvertXmlToSettings cannot find current stream");
    const int bitDepth = store.GetAttributeInt(u"BitDepth", 0);
    if (bitDepth == 0) Fail(u"ConvertXmlToSettings cannot find current bit depth");
    const SourceQuery& stream = c.stream.emplace(store, BuildNodeXPath(store));
    // 24 bits is colour and 8 bits is gray; any other nonzero depth is line art.
    c.colour = bitDepth == 24;
    c.gray = bitDepth == 8;
    c.lineArt = !c.colour && !c.gray;
    win[wb::ImageComp] = c.colour ? 5 : c.gray ? 2 : 0;
    win[wb::BitsPerChannel] = c.lineArt ? 1 : 8;
    // ConvertLineArt may overwrite this for line art.
    PutU16(win, wb::HalftoneNum, c.lineArt ? 0 : m_wHalftone);
    // Missing text gives 0, which the next line rejects, as it does any value below 1.
    c.resolution = stream.Current(u"Resolutions") ? WideToInt(*stream.Current(u"Resolutions")) : 0;
    if (c.resolution < 1) Fail(u"ConvertXmlToSettings cannot find current resolution");
    PutU16(win, wb::XRes, static_cast<DWORD>(c.resolution));
    PutU16(win, wb::YRes, static_cast<DWORD>(c.resolution));
    if (const auto filter = stream.Current(u"ImageFilters")) {
        // Multiplies FilterMask (default 1, at least 1) by 17 and caps the result at 255. For
        // example, 3 gives 51 and 20 gives 255. A filter other than Blur or Sharpen leaves both
        // bytes at 0.
        const long long strength =
            std::min<long long>(std::max(stream.Range(u"FilterMask").value_or(1), 1) * 17LL, 255);
        if (*filter == u"Blur") win[wb::Blur] = static_cast<BYTE>(strength);
        if (*filter == u"Sharpen") win[wb::Sharpen] = static_cast<BYTE>(strength);
    }
}

// The frame and which directions overscan.
void CScannerSettings_AV::ConvertOverscan(SourceConversion& c) {
    auto& win = c.win;
    MSXML6StoreBSTR& store = c.store;
    // Frame must be a direct child of the stream node ("/", not "//").
    if (!store.SetContext((c.stream->Base() + u"/Frame").c_str()))
        Fail(u"ConvertXmlToSettings cannot find Frame");
    c.framePath = BuildNodeXPath(store);
    // Moves the cursor to each side's node in turn and reads its OverScan attribute.
    auto overscanOf = [&](const char16_t* side) -> std::optional<std::u16string> {
        if (!store.SetContext((c.framePath + u"/" + side).c_str())) return std::nullopt;
        return AttributeOf(store, u"OverScan");
    };
    const auto oTop = overscanOf(u"Top"), oLeft = overscanOf(u"Left");
    const auto oWidth = overscanOf(u"Width"), oLength = overscanOf(u"Length");
    // "On" enables overscan only in its side's own direction, while "Auto" on any side enables
    // both. For example, Top="On" gives vOver alone, but Top="Auto" gives both.
    c.hOver = OverscanOn(oLeft) || OverscanOn(oWidth) || oTop == u"Auto" || oLength == u"Auto";
    c.vOver = OverscanOn(oTop) || OverscanOn(oLength) || oLeft == u"Auto" || oWidth == u"Auto";
    // In long-length mode AutoCrop is always cleared, and an AutoCrop request also turns off
    // overscan in both directions. Otherwise AutoCrop forces overscan in both directions.
    if (c.longLength) {
        if (win[wb::AutoCrop]) c.hOver = c.vOver = false;
        win[wb::AutoCrop] = 0;
    } else if (win[wb::AutoCrop]) {
        c.hOver = c.vOver = true;
    }
    c.head = c.vOver ? m_dwHeadTruncation : 0;
    c.tail = c.vOver ? m_dwTailTruncation : 0;
}

// Width: no wider than the device; a narrower sheet-fed frame at the left edge is centred.
void CScannerSettings_AV::ConvertWidth(SourceConversion& c) {
    const long long left = c.FrameValue(u"Left");
    if (left < 0) Fail(u"ConvertXmlToSettings cannot find Frame.Left");
    const long long top = c.FrameValue(u"Top");
    if (top < 0) Fail(u"ConvertXmlToSettings cannot find Frame.Top");
    // Converts 1/1000 inch to 1/1200 inch, so 500 becomes 600.
    std::uint64_t xStart = static_cast<std::uint64_t>(left) * 12 / 10;
    c.yStart = static_cast<std::uint64_t>(top) * 12 / 10;
    const long long frameWidth = c.FrameValue(u"Width");
    if (frameWidth < 1) Fail(u"ConvertXmlToSettings cannot find Frame.Width");
    // Adds the overscan margin to each side, and the width stays in 1/1000 inch.
    c.width = static_cast<std::uint64_t>(frameWidth) + (c.hOver ? 2ULL * m_dwOverscanExtra : 0);
    const std::uint64_t adfMaxWidth = c.inquiry.ADFMaxWidth;
    // The check applies to flatbed sources too, because the ADF width bounds every source here.
    if (adfMaxWidth == 0) Fail(u"ConvertXmlToSettings failed because ADFMaxWidth=0");
    // The * 10 / 3 treats ADFMaxWidth as 1/300 inch, so 2550 gives 8500 (8.5 inches).
    const std::uint64_t maxWidth = adfMaxWidth * 10 / 3;
    if (c.width > maxWidth) {
        const std::uint64_t overscanWidth = c.inquiry.ExtValue165;
        // A frame that is too wide is replaced by the full device width. That width is the
        // overscan width when overscanning horizontally and ExtValue165 is nonzero, and the ADF
        // width otherwise. The frame is then placed at the left edge.
        c.width = (c.hOver && overscanWidth != 0 ? overscanWidth : adfMaxWidth) * 10 / 3;
        xStart = 0;
    } else if (!c.flatbed && xStart == 0) {
        // Centres the frame in 1/1200 inch. With ADFMaxWidth 2550 and width 8000, the start is
        // (10200 - 9600) / 2 = 300.
        xStart = (adfMaxWidth * 4 - c.width * 12 / 10) / 2;
    }
    PutU32(c.win, wb::XStart, static_cast<DWORD>(xStart));
    // ConvertSize may replace this value with one derived from the rounded pixel count.
    PutU32(c.win, wb::Width, static_cast<DWORD>(c.width * 12 / 10));
}

// Length, with the truncated head and tail when overscanning vertically.
void CScannerSettings_AV::ConvertLength(SourceConversion& c) {
    auto& win = c.win;
    const long long frameLength = c.FrameValue(u"Length");
    if (frameLength < 1) Fail(u"ConvertXmlToSettings cannot find Frame.Length");
    c.length = static_cast<std::uint64_t>(frameLength);
    // Adds the head and tail truncations scaled by 10/6 into 1/1000 inch. For example, a head of
    // 60 and a tail of 60 add 200.
    if (c.vOver) c.length += (static_cast<std::uint64_t>(c.head) + c.tail) * 10 / 6;
    if (c.flatbed) {
        // Only flatbed sources are capped here. A length beyond the cap also moves the start to
        // the top.
        const std::uint64_t maxLength = static_cast<std::uint64_t>(c.inquiry.FlatbedMaxLength) * 10 / 3;
        if (c.length > maxLength) {
            c.length = maxLength;
            c.yStart = 0;
        }
    }
    PutU32(win, wb::YStart, static_cast<DWORD>(c.yStart));
    // ConvertSize later overwrites this Length from the line count.
    PutU32(win, wb::Length, static_cast<DWORD>(c.length * 12 / 10));
    // The model's adjustment sees the window as it is now; what it changes is applied at the end, over
    // the line count and length computed later.
    if (c.vOver) {
        // The adjustment is kept only when the model hook changed some byte of the window. The
        // family's own hook changes nothing.
        RudizorWindow before, after;
        std::memcpy(&before, win.data(), sizeof(before));
        after = before;
        AdjustWindow(after);
        if (std::memcmp(&before, &after, sizeof(before)) != 0) c.adjusted = after;
    }
}

void CScannerSettings_AV::ConvertGamma(SourceConversion& c) {
    struct GammaSource {
        const char16_t* element;
        const char16_t* missing;
        const char16_t* unparsable;
    };
    // Writes channel n's table at offset n * kGammaTableSize, and logs a missing table differently
    // from an unparsable one.
    auto parseInto = [&](const GammaSource& g, std::size_t channel) {
        const auto text = c.stream->Text(std::u16string(u"Gamma/EightBit/") + g.element);
        if (!text) Fail(g.missing);
        if (!ParseGamma(text->c_str(), c.gamma.data() + channel * kGammaTableSize)) Fail(g.unparsable);
    };
    if (c.colour) {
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
        // The gray table fills the red slot and is then copied into green and blue, so
        // ApplyToneCurve can treat all three channels the same way.
        parseInto({u"Gray", u"ConvertXmlToSettings cannot find gray gamma table",
                   u"ConvertXmlToSettings failed to parse gray gamma table"},
                  0);
        std::copy_n(c.gamma.begin(), kGammaTableSize, c.gamma.begin() + kGammaTableSize);
        std::copy_n(c.gamma.begin(), kGammaTableSize, c.gamma.begin() + 2 * kGammaTableSize);
    }
}

// The matrix is required at every bit depth, so a missing or unparsable matrix fails gray and
// line-art conversions too.
void CScannerSettings_AV::ConvertMatrix(SourceConversion& c) {
    const auto matrixText = c.stream->Text(u"Matrix/TwelveBitMatrix");
    if (!matrixText) Fail(u"ConvertXmlToSettings failed to find 3x3 matrix");
    if (!ParseMatrix(matrixText->c_str(), c.matrix.data()))
        Fail(u"ConvertXmlToSettings failed to parse 3x3 matrix");
}

void CScannerSettings_AV::ConvertCompression(SourceConversion& c) {
    auto& win = c.win;
    const SourceQuery& stream = *c.stream;
    const bool jpeg = stream.IsOn(u"JPEGTransfer");
    // True only when there is neither length detection nor vertical overscan.
    const bool plainLength = !c.lengthDetection && !c.vOver;
    if (jpeg) {
        const auto ratio = stream.Range(u"CompressionRatio");
        if (!ratio) Fail(u"ConvertXmlToSettings failed to find current CompressionRatio value");
        // Non-colour streams always use 4. For colour, "1" gives 3, "2" gives 2 and any other
        // choice gives 1.
        BYTE subsampling = 4;
        if (c.colour) {
            const auto choice = stream.Current(u"CompressionSubSamping");
            if (!choice) Fail(u"ConvertXmlToSettings failed to find current CompressionSubSamping value");
            subsampling = *choice == u"1" ? 3 : *choice == u"2" ? 2 : 1;
        }
        const long long r = *ratio, low = m_byJpegLow, high = m_byJpegHigh;
        // Maps ratio 0..50 onto low..50 and ratio 50..100 onto 50..high. With the defaults of 24
        // and 92, ratio 25 gives 37 and ratio 75 gives 71.
        long long q = r <= 50 ? low + (50 - low) * r / 50 : 50 + (high - 50) * (r - 50) / 50;
        q = std::clamp(q, low, std::max(low, high));
        win[wb::JpegQuality] = static_cast<BYTE>(q);
        // ConvertSize treats any nonzero CompressType as compressed.
        win[wb::CompressType] = plainLength ? 3 : 2;
        win[wb::CompressArg] = subsampling;
    } else if (plainLength) {
        win[wb::FillShort] = 1;
    }
}

// Inversion (line art only).
void CScannerSettings_AV::ConvertInversion(SourceConversion& c) {
    // Invert is required at every bit depth, but it only takes effect for line art.
    const auto invert = c.stream->Current(u"Invert");
    if (!invert) Fail(u"ConvertXmlToSettings failed to find current Invert value");
    c.win[wb::RIF] = static_cast<BYTE>(3 | (c.lineArt && *invert == u"On" ? 0x80 : 0));
    // These window bytes stay 0, because brightness and contrast are folded into the gamma tables
    // by ApplyToneCurve.
    c.win[wb::Brightness] = 0;
    c.win[wb::Contrast] = 0;
}

// Tone parameters per channel (red, green, blue).
void CScannerSettings_AV::ConvertTone(SourceConversion& c) {
    const SourceQuery& stream = *c.stream;
    auto tone = [&](const std::u16string& channel) {
        // With an empty channel the query has no predicate. Otherwise it selects the setting whose
        // DependsOnValue matches the channel, quoted by XPathLiteral.
        const std::u16string depends =
            channel.empty() ? u"" : u"[@DependsOnValue=" + XPathLiteral(channel) + u"]";
        const auto b = stream.Text(u"Brightness" + depends + u"/Range/Value");
        if (!b) Fail(u"ConvertXmlToSettings failed to find current Brightness value");
        const auto k = stream.Text(u"Contrast" + depends + u"/Range/Value");
        if (!k) Fail(u"ConvertXmlToSettings failed to find current Contrast value");
        const auto g = stream.Text(u"GammaCorrection" + depends + u"/Range/Value");
        if (!g) Fail(u"ConvertXmlToSettings failed to find current Gamma value");
        // The gamma text is read in micro units and divided down to a double.
        return std::tuple{WideToInt(*b), WideToInt(*k),
                          static_cast<double>(ParseDecimalMicro(*g)) / kMicroUnitsPerUnit};
    };
    // Per-channel tone is used only for colour streams that have any current RGBChannel value.
    if (c.colour && stream.Current(u"RGBChannel")) {
        const auto [bMain, cMain, gMain] = tone(u"Main");
        const char16_t* channels[] = {u"Red", u"Green", u"Blue"};
        for (std::size_t i = 0; i < 3; ++i) {
            const auto [b, k, g] = tone(channels[i]);
            // Centres the channel's value on the main value and clamps the sum. For example, a
            // main of 140 and a red of 100 give 112. The gamma values multiply, so 1.2 × 1.5 gives
            // 1.8.
            c.brightness[i] = std::clamp<long long>(static_cast<long long>(bMain) - 128 + b, 0, 255);
            c.contrast[i] = std::clamp<long long>(static_cast<long long>(cMain) - 128 + k, 0, 255);
            c.gammaValue[i] = gMain * g;
        }
    } else {
        // Without per-channel values, all three channels get the same tone.
        const auto [b, k, g] = tone(u"");
        c.brightness.fill(b);
        c.contrast.fill(k);
        c.gammaValue.fill(g);
    }
}

// Levels, exposure, highlight and shadow, threshold.
void CScannerSettings_AV::ConvertLevels(SourceConversion& c) {
    auto& win = c.win;
    const SourceQuery& stream = *c.stream;
    // Default to the full range 0..255 when the levels are missing, which makes the clipping in
    // ApplyToneCurve a no-op.
    c.white = stream.Range(u"WhiteLevel").value_or(255);
    c.black = stream.Range(u"BlackLevel").value_or(0);
    const auto red = stream.Range(u"Exposure/Red");
    if (!red) Fail(u"ConvertXmlToSettings failed to find current Exposure Red value");
    const auto green = stream.Range(u"Exposure/Green");
    if (!green) Fail(u"ConvertXmlToSettings failed to find current Exposure Green value");
    const auto blue = stream.Range(u"Exposure/Blue");
    if (!blue) Fail(u"ConvertXmlToSettings failed to find current Exposure Blue value");
    const auto highlight = stream.Range(u"Highlight");
    if (!highlight) Fail(u"ConvertXmlToSettings failed to find current Highlight value");
    const auto shadow = stream.Range(u"Shadow");
    if (!shadow) Fail(u"ConvertXmlToSettings failed to find current Shadow value");
    PutU16(win, wb::RExposure, static_cast<DWORD>(*red));
    PutU16(win, wb::GExposure, static_cast<DWORD>(*green));
    PutU16(win, wb::BExposure, static_cast<DWORD>(*blue));
    win[wb::Highlight] = static_cast<BYTE>(*highlight);
    win[wb::Shadow] = static_cast<BYTE>(*shadow);
    // Colour and gray streams always use 128. For line art, a threshold of 0 is sent as 1.
    win[wb::Threshold] = 128;
    if (c.lineArt) {
        const auto threshold = stream.Range(u"Threshold");
        if (!threshold) Fail(u"ConvertXmlToSettings failed to find current Threshold value");
        win[wb::Threshold] = *threshold == 0 ? 1 : static_cast<BYTE>(*threshold);
    }
}

// Filters (drop-out colour).
void CScannerSettings_AV::ConvertDropOut(SourceConversion& c) {
    const auto dropOut = c.stream->Current(u"Filters");
    if (!dropOut) Fail(u"ConvertXmlToSettings failed to find current Filter value");
    // Starts at 0x40 for flatbed and 0xC0 for any other source.
    BYTE adfByte = c.flatbed ? 0x40 : 0xC0;
    // Colour adds 0x20 and ignores the drop-out value. Otherwise Red, Green and Blue add 0x08,
    // 0x10 and 0x18, and any other value adds 0x30. For example, an ADF gray stream with Green
    // gives 0xD0.
    if (c.colour)
        adfByte |= 0x20;
    else
        adfByte |= *dropOut == u"Red"     ? 0x08
                   : *dropOut == u"Green" ? 0x10
                   : *dropOut == u"Blue"  ? 0x18
                                          : 0x30;
    c.win[wb::ADF] = adfByte;
}

// Size in pixels and lines.
void CScannerSettings_AV::ConvertSize(SourceConversion& c) {
    auto& win = c.win;
    const auto resolution = static_cast<std::uint64_t>(c.resolution);
    const bool compressed = win[wb::CompressType] != 0;
    std::uint64_t bound = c.colour ? c.inquiry.ColorPixelBound
                          : c.gray ? c.inquiry.GrayPixelBound
                                   : c.inquiry.LineartPixelBound;
    // Compressed output is rounded to 8 pixels unless a driver is set and reports the new family.
    if (compressed && !(m_pDriver && m_pDriver->IsNewFamily())) bound = 8;
    // Converts 1/1000 inch to lines, so a length of 11000 at 300 dpi gives 3300.
    std::uint64_t lines = c.length * resolution / 1000;
    // Duplex counts both sides and rounds to twice the duplex alignment. With a JPEG alignment of
    // 8, 3300 becomes 6600, which rounds up to 6608 on a multiple of 16.
    if (c.duplex)
        lines = RoundUp(lines * 2, 2ULL * (compressed ? m_dwDuplexJpegLineAlign : m_dwDuplexLineAlign));
    else
        lines = RoundUp(lines, compressed ? m_dwSimplexJpegLineAlign : m_dwSimplexLineAlign);
    // A width of 8500 at 300 dpi gives 2550 pixels, which rounds to 2552 when the bound is 8.
    const std::uint64_t pixels = RoundUp(c.width * resolution / 1000, bound);
    if (!(m_pDriver && m_pDriver->IsNewFamily()))
        PutU32(win, wb::Width, static_cast<DWORD>(pixels * 1200 / resolution));
    // Line art packs eight pixels per byte, rounding up.
    const std::uint64_t bytesPerLine = c.colour ? pixels * 3 : c.gray ? pixels : (pixels + 7) / 8;
    PutU16(win, wb::PixelNum, static_cast<DWORD>(bytesPerLine));
    // Bits 16 to 23 of the count go in a separate byte.
    win[wb::HiBytePixelNum] = static_cast<BYTE>(bytesPerLine >> 16);
    PutU16(win, wb::LineNum, static_cast<DWORD>(lines));
    win[wb::HiByteLineNum] = static_cast<BYTE>(lines >> 16);
    win[wb::BackgroundLines] = 0;
    // Derives Length from the rounded line count, halved for duplex. For example, 6608 lines at
    // 300 dpi give 26432, halved to 13216.
    std::uint64_t windowLength = lines * 1200 / resolution;
    if (c.duplex) windowLength /= 2;
    PutU32(win, wb::Length, static_cast<DWORD>(windowLength));
    // The model hook's length and line count replace the computed ones.
    if (c.adjusted) {
        PutU32(win, wb::Length, c.adjusted->Length);
        PutU16(win, wb::LineNum, c.adjusted->LineNum);
        win[wb::HiByteLineNum] = c.adjusted->HiByteLineNum;
    }
}

// The tone curve and the black and white levels through every table byte.
void CScannerSettings_AV::ApplyToneCurve(SourceConversion& c) {
    // Runs after the gamma, tone and level steps, because it reads all of their results.
    for (std::size_t channel = 0; channel < 3; ++channel) {
        for (std::size_t i = 0; i < kGammaTableSize; ++i) {
            BYTE& entry = c.gamma[channel * kGammaTableSize + i];
            const BYTE value =
                ToneCurve(entry, c.brightness[channel], c.contrast[channel], c.gammaValue[channel]);
            // With a black of 10 and a white of 240, a curve value of 5 becomes 0 and 245 becomes
            // 255.
            entry = value < c.black ? 0 : value > c.white ? 255 : value;
        }
    }
}

// Line art: threshold, error diffusion or a halftone pattern.
void CScannerSettings_AV::ConvertLineArt(SourceConversion& c) {
    if (!c.lineArt) return;
    const auto reduction = c.stream->Current(u"BitDepthReductions");
    if (!reduction) Fail(u"ConvertXmlToSettings failed to find current Bitdepth reduction value");
    // Valid halftone numbers are 0 up to one less than this count.
    const BYTE patterns = c.inquiry.HalftoneNum;
    // Error diffusion writes the pattern count itself as HalftoneNum, which is one past the last
    // valid pattern number.
    if (*reduction == u"ErrorDiffusion") {
        c.win[wb::ImageComp] = 1;
        PutU16(c.win, wb::HalftoneNum, patterns);
    } else if (reduction->starts_with(u"Halftone")) {
        // Skips the 8 characters of "Halftone", so "Halftone3" selects pattern 3.
        const int number = WideToInt(std::u16string_view(*reduction).substr(8));
        if (number < 0 || number >= patterns) {
            // Throws directly rather than through Fail, because this message takes the number as
            // an argument.
            LogError(u"ConvertXmlToSettings failed because of bad HalftoneNum=%d", number);
            throw ConvertFailure{};
        }
        c.win[wb::ImageComp] = 1;
        PutU16(c.win, wb::HalftoneNum, static_cast<DWORD>(number));
    } else if (*reduction != u"Threshold") {
        Fail(u"ConvertXmlToSettings failed because of unsupported Bitdepth reduction");
    }
}
