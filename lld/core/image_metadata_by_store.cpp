// The document is the template with values written over it. Only elements the template has are written:
// a value without a place (the crop mark, the MCU count) is dropped, as the documents' readers expect;
// PageWasBlank is the one element that is added.
#include "lld/core/image_metadata_by_store.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>
#include "lld/settings/settings_window.h"
#include "lld/settings/store_cursor.h"
#include "lld/settings/xml_resources.h"
#include "platform/base/mutex.h"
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

// A failure found in the current settings: the error line's format and its argument, if it has one.
struct Miss {
    const char16_t* format;
    std::optional<std::u16string> arg;
};
using Reading = std::variant<std::u16string, Miss>;

// The template, parsed on first use and kept: it never changes, and each document starts as a copy.
class MetaTemplate final {
  public:
    // Copies the template into `store`; on failure the line to log. Any thread.
    std::optional<Miss> CopyInto(MSXML6StoreBSTR& store) {
        plat::MutexLock lock(mutex_);
        if (!loaded_) {
            // A failure is not kept, so each document that cannot be made says why.
            plat::Bstr text;
            if (!LoadXMLResource(IDR_XML_METADATA_TEMPLATE, text.out()))
                return Miss{
                    u"GenerateMetaData failed because GetXMLfromResources(IDR_XML_METADATA_TEMPLATE) failed"};
            if (!store_.ParseXML(text.get()))
                return Miss{u"GenerateMetaData failed because cannot parse IDR_XML_METADATA_TEMPLATE"};
            loaded_ = true;
        }
        if (!store.CopyDocument(store_))
            return Miss{u"GenerateMetaData failed because cannot parse IDR_XML_METADATA_TEMPLATE"};
        return std::nullopt;
    }

  private:
    plat::Mutex mutex_;
    bool loaded_ PLAT_GUARDED_BY(mutex_) = false;
    MSXML6StoreBSTR store_ PLAT_GUARDED_BY(mutex_);
};

MetaTemplate& TheTemplate() {
    static MetaTemplate metaTemplate;
    return metaTemplate;
}

// The template in a store, written element by element below /Result.
class MetaDocument final {
  public:
    explicit MetaDocument(LoggingMixin& log) : log_(log) {}

    void Load() {
        if (const auto miss = TheTemplate().CopyInto(store_)) Fail(*miss);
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
    [[noreturn]] void Fail(const Miss& miss) {
        if (miss.arg) Fail(miss.format, *miss.arg);
        Fail(miss.format);
    }
    const std::u16string& Take(const Reading& reading) {
        if (const auto* miss = std::get_if<Miss>(&reading)) Fail(*miss);
        return std::get<std::u16string>(reading);
    }

  private:
    LoggingMixin& log_;
    MSXML6StoreBSTR store_;
};

// One current settings text, parsed once, and every answer read from it, each read once: the driver
// hands the same text for every block of a job. The answers are keyed by what was asked, so a reading
// that fails fails the same way for every block, as parsing afresh would. Any thread.
class SettingsSnapshot final {
  public:
    explicit SettingsSnapshot(std::u16string text) : text_(std::move(text)) {
        parsed_ = store_.ParseXML(text_.c_str());
    }
    const std::u16string& Text() const { return text_; }

    // The answer under `key`, read by `read` the first time; `read` gets the store with a cursor it may
    // move at will.
    template <class F>
    Reading Ask(const std::u16string& key, F&& read) {
        plat::MutexLock lock(mutex_);
        if (const auto found = answers_.find(key); found != answers_.end()) return found->second;
        Reading answer =
            parsed_ ? read(store_)
                    : Reading(Miss{u"GenerateMetaData failed because cannot parse the current settings"});
        return answers_.emplace(key, std::move(answer)).first->second;
    }

  private:
    const std::u16string text_;
    plat::Mutex mutex_;
    bool parsed_ PLAT_GUARDED_BY(mutex_) = false;
    MSXML6StoreBSTR store_ PLAT_GUARDED_BY(mutex_);
    std::map<std::u16string, Reading> answers_ PLAT_GUARDED_BY(mutex_);
};

// The snapshots of the last few settings texts, so objects scanning at once with settings apart do not
// parse each other's out.
class SettingsSnapshots final {
  public:
    // Any thread.
    std::shared_ptr<SettingsSnapshot> Of(std::u16string_view text) {
        plat::MutexLock lock(mutex_);
        const auto found = std::find_if(recent_.begin(), recent_.end(),
                                        [&](const auto& snapshot) { return snapshot->Text() == text; });
        if (found != recent_.end()) {
            std::rotate(recent_.begin(), found, found + 1);
            return recent_.front();
        }
        if (recent_.size() == kKept) recent_.pop_back();
        recent_.insert(recent_.begin(), std::make_shared<SettingsSnapshot>(std::u16string(text)));
        return recent_.front();
    }

  private:
    static constexpr std::size_t kKept = 4;
    plat::Mutex mutex_;
    std::vector<std::shared_ptr<SettingsSnapshot>> recent_ PLAT_GUARDED_BY(mutex_);  // most recent first
};

std::shared_ptr<SettingsSnapshot> SnapshotOf(std::u16string_view text) {
    static SettingsSnapshots snapshots;
    return snapshots.Of(text);
}

// The current settings document, queried below one document source.
class CurrentSettings final {
  public:
    CurrentSettings(MetaDocument& doc, std::u16string_view text, std::u16string_view sourceId)
        : doc_(doc), snapshot_(SnapshotOf(text)), sourceId_(sourceId) {
        Read(u"source", [&](MSXML6StoreBSTR& store) -> Reading {
            if (const auto miss = ToSource(store)) return *miss;
            return std::u16string();
        });
    }

    // The set stream of the set image source of that side.
    void SelectStream(const std::u16string& side) {
        imageSourceId_ = Read(u"imageSource\n" + side, [&](MSXML6StoreBSTR& store) -> Reading {
            if (const auto miss = ToImageSource(store, side)) return *miss;
            return Attribute(store, u"ID");
        });
        streamId_ = Read(u"stream\n" + side, [&](MSXML6StoreBSTR& store) -> Reading {
            if (const auto miss = ToStream(store, side)) return *miss;
            return Attribute(store, u"ID");
        });
        side_ = side;
    }
    const std::u16string& ImageSourceId() const { return imageSourceId_; }
    const std::u16string& StreamId() const { return streamId_; }
    std::u16string SourceId() {
        return Read(u"sourceId", [&](MSXML6StoreBSTR& store) -> Reading {
            if (const auto miss = ToSource(store)) return *miss;
            return Attribute(store, u"ID");
        });
    }

    // Below the selected stream.
    std::u16string StreamText(const std::u16string& path) {
        return Read(u"streamText\n" + side_ + u"\n" + path, [&](MSXML6StoreBSTR& store) -> Reading {
            if (const auto miss = ToStream(store, side_)) return *miss;
            const auto text = TextAt(store, path);
            if (!text) return Miss{u"GenerateMetaData failed because cannot find %s", path};
            return *text;
        });
    }
    std::u16string Current(const std::u16string& setting) {
        return StreamText(u"Format/" + setting + u"/Enum/Value[@IsCurrent=\"true\"]");
    }
    std::u16string StreamAttribute(const char16_t* name) {
        return Read(u"streamAttribute\n" + side_ + u"\n" + name, [&](MSXML6StoreBSTR& store) -> Reading {
            if (const auto miss = ToStream(store, side_)) return *miss;
            return Attribute(store, name);
        });
    }
    // Below the document source: the current value of an Enum, if it has one.
    std::optional<std::u16string> SourceCurrent(const std::u16string& setting) {
        const Reading reading =
            snapshot_->Ask(Key(u"sourceCurrent\n" + setting), [&](MSXML6StoreBSTR& store) -> Reading {
                if (const auto miss = ToSource(store)) return *miss;
                const auto text = TextAt(store, u".//" + setting + u"/Enum/Value[@IsCurrent=\"true\"]");
                if (!text) return Miss{u""};  // no current value: not a failure
                return *text;
            });
        if (const auto* text = std::get_if<std::u16string>(&reading)) return *text;
        return std::nullopt;
    }

  private:
    // Each answer belongs to the document source it was read below.
    std::u16string Key(const std::u16string& question) const { return sourceId_ + u"\n" + question; }
    template <class F>
    std::u16string Read(const std::u16string& question, F&& read) {
        return doc_.Take(snapshot_->Ask(Key(question), read));
    }

    // The cursor moves: onto the document source, its set image source of a side, that one's set stream.
    std::optional<Miss> ToSource(MSXML6StoreBSTR& store) const {
        return Select(store, u"//Item[@Name=\"DocumentSource\"][@ID=" + XPathLiteral(sourceId_) + u"]",
                      Miss{u"GenerateMetaData failed because cannot find DocumentSource %s", sourceId_});
    }
    std::optional<Miss> ToImageSource(MSXML6StoreBSTR& store, const std::u16string& side) const {
        if (auto miss = ToSource(store)) return miss;
        return Select(store,
                      u".//Item[@Name=\"ImageSource\"][@Type=" + XPathLiteral(side) + u"][@IsSet=\"true\"]",
                      Miss{u"GenerateMetaData failed because cannot find current %s ImageSource", side});
    }
    std::optional<Miss> ToStream(MSXML6StoreBSTR& store, const std::u16string& side) const {
        if (auto miss = ToImageSource(store, side)) return miss;
        return Select(store, u".//Item[@Name=\"Stream\"][@IsSet=\"true\"]",
                      Miss{u"GenerateMetaData failed because cannot find current %s Stream", side});
    }
    static std::optional<Miss> Select(MSXML6StoreBSTR& store, const std::u16string& path, Miss miss) {
        if (!store.SetContext(path.c_str())) return miss;
        return std::nullopt;
    }
    static Reading Attribute(MSXML6StoreBSTR& store, const char16_t* name) {
        const auto value = AttributeOf(store, name);
        if (!value)
            return Miss{u"GenerateMetaData failed because cannot read attribute %s", std::u16string(name)};
        return *value;
    }

    MetaDocument& doc_;
    const std::shared_ptr<SettingsSnapshot> snapshot_;
    const std::u16string sourceId_;
    std::u16string side_;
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

bool GenerateImageMetaDataByStore(const ImageMetaDataInput& input, LoggingMixin& log,
                                  ImageMetaDataResult& result) {
    const BYTE* raw = reinterpret_cast<const BYTE*>(&input.window);
    const bool duplex = raw[wb::SetCapEx1] & 0x10;
    const Form form =
        duplex && input.blockTransfer && raw[wb::CompressType] == 0 ? Form::BothSides : Form::OneSide;
    return GenerateCaught(input, form, log, result);
}

bool GenerateImageMetaDataBothSidesByStore(const ImageMetaDataInput& input, LoggingMixin& log,
                                           ImageMetaDataResult& result) {
    return GenerateCaught(input, Form::BothSides, log, result);
}
