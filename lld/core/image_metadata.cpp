// The document is the template with values written over it. Only elements the template has are written:
// a value without a place (the crop mark, the MCU count) is dropped, as the documents' readers expect;
// PageWasBlank is the one element that is added.
#include "lld/core/image_metadata.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include "lld/api/lld_commands.h"
#include "lld/api/xml_resources.h"
#include "lld/settings/settings_window.h"
#include "lld/settings/store_cursor.h"
#include "platform/base/utf.h"
#include "support/msxml6_store_bstr.h"
#include "support/wide_to_int.h"
#include "support/xpath_literal.h"

namespace {

namespace wb = window_byte;

// Ends the document; the reason was logged where it was found.
struct MetaDataFailure {};

enum class Form { OneSide, BothSides };

DWORD Window24(WORD low, BYTE high) {
    return low | (DWORD{high} << 16);
}

std::u16string Decimal(std::uint64_t value) {
    return std::u16string(plat::toUtf16(std::to_string(value)));
}

std::uint64_t Difference(std::uint64_t total, std::uint64_t part) {
    return total >= part ? total - part : 0;
}

// The template in a store, written element by element below /Result.
class MetaDocument final {
  public:
    explicit MetaDocument(LoggingMixin& log) : log_(log) {}

    void Load() {
        plat::Bstr text;
        if (!LoadXMLResource(IDR_XML_METADATA_TEMPLATE, text.out()))
            Fail(u"GenerateMetaData failed because GetXMLfromResources(IDR_XML_METADATA_TEMPLATE) failed");
        if (!store_.ParseXML(text.get()))
            Fail(u"GenerateMetaData failed because cannot parse IDR_XML_METADATA_TEMPLATE");
    }
    // The element's text; false when the template has no such element.
    bool TrySet(const std::u16string& path, std::u16string_view value) {
        const std::u16string full = u"/Result/" + path;
        return store_.SetContext(full.c_str()) && store_.SetString(std::u16string(value).c_str());
    }
    void Set(const std::u16string& path, std::u16string_view value) {
        if (!TrySet(path, value)) Fail(u"GenerateMetaData failed to set %s", path);
    }
    void Set(const std::u16string& path, std::uint64_t value) { Set(path, Decimal(value)); }
    void Remove(const std::u16string& path) {
        const std::u16string full = u"/Result/" + path;
        if (!store_.SetContext(full.c_str()) || !store_.DeleteContext())
            Fail(u"GenerateMetaData failed to remove %s", path);
    }
    void Append(const char16_t* name) {
        if (!store_.SetContext(u"/Result") || !store_.CreateNode(name))
            Fail(u"GenerateMetaData failed to add %s", std::u16string(name));
    }
    plat::Bstr Text() {
        plat::Bstr xml;
        if (!store_.GetXML(xml)) Fail(u"GenerateMetaData failed because the document cannot be saved");
        return xml;
    }

    template <class... A>
    [[noreturn]] void Fail(const char16_t* format, const A&... args) {
        log_.LogError(format, args...);
        throw MetaDataFailure{};
    }

  private:
    LoggingMixin& log_;
    MSXML6StoreBSTR store_;
};

// The current settings document, queried below one document source.
class CurrentSettings final {
  public:
    CurrentSettings(MetaDocument& doc, std::u16string_view text, std::u16string_view sourceId) : doc_(doc) {
        if (!store_.ParseXML(std::u16string(text).c_str()))
            doc.Fail(u"GenerateMetaData failed because cannot parse the current settings");
        const std::u16string source =
            u"//Item[@Name=\"DocumentSource\"][@ID=" + XPathLiteral(sourceId) + u"]";
        if (!store_.SetContext(source.c_str()))
            doc.Fail(u"GenerateMetaData failed because cannot find DocumentSource %s",
                     std::u16string(sourceId));
        source_.emplace(store_);
    }

    // The set stream of the set image source of that side; the cursor is left on the stream.
    void SelectStream(const std::u16string& side) {
        source_->Restore();
        const std::u16string imageSource =
            u".//Item[@Name=\"ImageSource\"][@Type=" + XPathLiteral(side) + u"][@IsSet=\"true\"]";
        if (!store_.SetContext(imageSource.c_str()))
            doc_.Fail(u"GenerateMetaData failed because cannot find current %s ImageSource", side);
        imageSourceId_ = Attribute(u"ID");
        if (!store_.SetContext(u".//Item[@Name=\"Stream\"][@IsSet=\"true\"]"))
            doc_.Fail(u"GenerateMetaData failed because cannot find current %s Stream", side);
        streamId_ = Attribute(u"ID");
        stream_.emplace(store_);
    }
    const std::u16string& ImageSourceId() const { return imageSourceId_; }
    const std::u16string& StreamId() const { return streamId_; }
    std::u16string SourceId() {
        source_->Restore();
        return Attribute(u"ID");
    }

    // Below the selected stream.
    std::u16string StreamText(const std::u16string& path) {
        stream_->Restore();
        const auto text = TextAt(store_, path);
        if (!text) doc_.Fail(u"GenerateMetaData failed because cannot find %s", path);
        return *text;
    }
    std::u16string Current(const std::u16string& setting) {
        return StreamText(u"Format/" + setting + u"/Enum/Value[@IsCurrent=\"true\"]");
    }
    std::u16string StreamAttribute(const char16_t* name) {
        stream_->Restore();
        return Attribute(name);
    }
    // Below the document source: the current value of an Enum, if it has one.
    std::optional<std::u16string> SourceCurrent(const std::u16string& setting) {
        source_->Restore();
        return TextAt(store_, u".//" + setting + u"/Enum/Value[@IsCurrent=\"true\"]");
    }

  private:
    std::u16string Attribute(const char16_t* name) {
        const auto value = AttributeOf(store_, name);
        if (!value)
            doc_.Fail(u"GenerateMetaData failed because cannot read attribute %s", std::u16string(name));
        return *value;
    }

    MetaDocument& doc_;
    MSXML6StoreBSTR store_;
    std::optional<StorePosition> source_;
    std::optional<StorePosition> stream_;
    std::u16string imageSourceId_;
    std::u16string streamId_;
};

void Generate(const ImageMetaDataInput& in, Form form, LoggingMixin& log, ImageMetaDataResult& result) {
    const RudizorWindow& w = in.window;
    const BYTE* raw = reinterpret_cast<const BYTE*>(&w);
    const bool duplex = raw[wb::SetCapEx1] & 0x10;
    const bool compressed = raw[wb::CompressType] != 0;
    const bool autoCrop = raw[wb::AutoCrop] != 0;
    const int side = in.backSide ? 1 : 0;
    const int indexSide = form == Form::BothSides ? 0 : side;  // the both-sides image counts as the front

    MetaDocument doc(log);
    doc.Load();
    CurrentSettings settings(doc, in.currentSettings, in.documentSourceId);

    // Estimates from the window, with the bytes per line the block was read with.
    const DWORD windowLines = Window24(w.LineNum, w.HiByteLineNum);
    const DWORD estimateLength = duplex || form == Form::BothSides ? windowLines / 2 : windowLines;
    doc.Set(u"EstimateLength", estimateLength);
    doc.Set(u"EstimateImageSize", std::uint64_t{estimateLength} * in.bytesPerLine);

    doc.Set(u"Address/Page", in.pageNumber);
    doc.Set(u"Address/Image", in.imageNumber);

    // The first sheet of a duplex job that a tray mark turned over shows its sides the other way round.
    bool back = in.backSide;
    if (in.sheetNumber == 1 && duplex && in.trayMark && !in.bothSourceKinds) back = !back;
    const std::u16string sideText = back ? u"Back" : u"Front";
    doc.Set(u"Address/Side", form == Form::BothSides ? u"Both" : sideText);

    const std::uint64_t lineOffset = Difference(in.sideLines[indexSide], in.lines);
    doc.Set(u"Address/LineOffset", lineOffset);
    doc.Set(u"Address/NumberOfLines", in.lines);
    doc.Set(u"Address/ScanMode", duplex ? u"Duplex" : u"Simplex");
    const bool overScan = in.truncationSupported && in.tailTruncation != 0 && (raw[wb::ADF] & 0x80);
    doc.Set(u"Address/OverScan", overScan ? u"On" : u"Off");
    doc.TrySet(u"Address/Crop", autoCrop ? u"On" : u"Off");

    // At the end of a cropped image the scanner's width is the image's.
    DWORD bytesPerLine = in.bytesPerLine;
    if (in.ended && autoCrop && in.width != 0) {
        const BYTE mode = w.ImageComp;
        bytesPerLine = mode <= 1 ? (in.width + 7) / 8 : mode == 5 ? in.width * 3 : in.width;
    }
    doc.Set(u"Format/BytesPerLine", bytesPerLine);
    doc.Set(u"Resolutions/X", w.XRes);
    doc.Set(u"Resolutions/Y", w.YRes);

    // Where the block comes from, by the IDs of the current settings.
    if (form == Form::BothSides) {
        settings.SelectStream(u"Back");
        doc.Set(u"Address/ImageSourceBackSide", settings.ImageSourceId());
        doc.Set(u"Address/StreamBackSide", settings.StreamId());
        settings.SelectStream(u"Front");
        doc.Set(u"Address/ImageSourceFrontSide", settings.ImageSourceId());
        doc.Set(u"Address/StreamFrontSide", settings.StreamId());
        doc.Set(u"Address/ImageSource", u"");
        doc.Set(u"Address/Stream", u"");
    } else {
        settings.SelectStream(sideText);
        doc.Set(u"Address/ImageSource", settings.ImageSourceId());
        doc.Set(u"Address/Stream", settings.StreamId());
    }
    doc.Set(u"Address/DocumentSource", settings.SourceId());
    const DWORD trays = in.documentSourceId == u"ADF" ? in.traySheets : 0;
    doc.Set(u"Address/ImageFromTheStream", Difference(in.sheetNumber, trays));

    const std::u16string pixels = settings.Current(u"Pixels");
    doc.Set(u"Format/Pixels", pixels);
    if (pixels != u"SingleChannel") doc.Set(u"Format/Interleave", settings.Current(u"Interleaves"));
    const int alignment = WideToInt(settings.StreamText(u"Format/Alignments/Range/Value"));
    if (alignment < 1) doc.Fail(u"GenerateMetaData failed because of bad Alignments %d", alignment);
    doc.Set(u"Format/Alignment", static_cast<std::uint64_t>(alignment));

    // Length and sizes once the image ended.
    if (!in.ended) {
        doc.Set(u"ImageDimensions/Length", 0);
        doc.TrySet(u"ImageDimensions/AddLines", u"0");
        doc.Set(u"ImageSize", 0);
    } else {
        doc.Set(u"ImageSize", in.sideBytes[indexSide]);
        if (compressed || (autoCrop && in.length != 0)) {
            doc.Set(u"ImageDimensions/Length", in.length);
            if (raw[wb::CompressType] == 3)
                doc.TrySet(u"ImageDimensions/AddLines",
                           Decimal(estimateLength > in.length ? estimateLength - in.length : 0));
        } else {
            doc.Set(u"ImageDimensions/Length", in.sideLines[indexSide]);
            doc.TrySet(u"ImageDimensions/AddLines", u"0");
        }
    }

    doc.Set(u"Format/Compression", compressed ? u"JPG" : u"None");
    doc.Set(u"Format/LineOrder", settings.Current(u"LineOrders"));
    doc.Set(u"Format/PixelOrder", settings.Current(u"PixelOrders"));
    doc.Set(u"Format/PixelGender", settings.Current(u"PixelGenders"));
    doc.Set(u"Format/BitOrder", settings.Current(u"BitOrders"));

    const int bitsPerPixel = WideToInt(settings.StreamAttribute(u"BitDepth"));
    if (bitsPerPixel < 1) doc.Fail(u"GenerateMetaData failed because of bad BitDepth %d", bitsPerPixel);
    doc.Set(u"Format/BitsPerPixel", static_cast<std::uint64_t>(bitsPerPixel));
    doc.Set(u"ImageDimensions/Width",
            compressed ? std::uint64_t{in.width} : std::uint64_t{bytesPerLine} * 8 / bitsPerPixel);

    // The frame is in thousandths of an inch.
    const auto frame = [&](const char16_t* edge) {
        return static_cast<std::uint64_t>(
            std::max(0, WideToInt(settings.StreamText(u"Frame/" + std::u16string(edge)))));
    };
    doc.Set(u"ImageDimensions/Left", frame(u"Left") * w.XRes / 1000);
    doc.Set(u"ImageDimensions/Top", frame(u"Top") * w.YRes / 1000);

    // Offsets count the bytes delivered, so each block's offset is the previous one's plus its count.
    const std::uint64_t byteOffset = Difference(in.sideBytes[indexSide], in.bytes);
    doc.Set(u"Address/NumberOfBytes", in.bytes);
    doc.Set(u"Address/ByteOffset", byteOffset);
    if (compressed) {
        doc.Remove(u"Address/NumberOfLines");
        doc.Remove(u"Format/BytesPerLine");
        doc.TrySet(u"Address/LineOffset", Decimal(byteOffset));
    }

    if (settings.SourceCurrent(u"UseXIRGammaTable") == u"On") doc.Set(u"GammaApplied", 1);
    if (in.blank) doc.Append(u"PageWasBlank");

    result.document = doc.Text();
    result.bytesPerLine = bytesPerLine;
}

bool GenerateCaught(const ImageMetaDataInput& input, Form form, LoggingMixin& log,
                    ImageMetaDataResult& result) {
    result.document = plat::Bstr();
    try {
        Generate(input, form, log, result);
        return true;
    } catch (const MetaDataFailure&) {
        return false;
    }
}

}  // namespace

bool GenerateImageMetaData(const ImageMetaDataInput& input, LoggingMixin& log, ImageMetaDataResult& result) {
    const BYTE* raw = reinterpret_cast<const BYTE*>(&input.window);
    const bool duplex = raw[wb::SetCapEx1] & 0x10;
    if (duplex && input.blockTransfer && raw[wb::CompressType] == 0)
        return GenerateImageMetaDataBothSides(input, log, result);
    return GenerateCaught(input, Form::OneSide, log, result);
}

bool GenerateImageMetaDataBothSides(const ImageMetaDataInput& input, LoggingMixin& log,
                                    ImageMetaDataResult& result) {
    return GenerateCaught(input, Form::BothSides, log, result);
}
