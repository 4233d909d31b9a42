// The document is the template with values written over it. Only elements the template has are written:
// a value without a place (the crop mark, the MCU count) is dropped, as the documents' readers expect;
// PageWasBlank is the one element that is added.
//
// Building a document in a store costs far more than copying a block, so it is done once per shape (the
// window, the side, the block's kind, the settings version): with a marker in place of each number that
// changes from block to block, serialised and cut at the markers. Each block then only writes its numbers
// between the cut pieces, which gives the very text the store would have written.
#include "lld/core/image_metadata.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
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

// A block's numbers that differ from block to block. Everything else of a document is the same for
// every block of a side, so it is prepared once, with a marker where each of these numbers goes.
enum Slot : std::size_t {
    kEstimateImageSize,
    kPage,
    kImage,
    kLineOffset,
    kNumberOfLines,
    kBytesPerLine,
    kImageFromTheStream,
    kImageSize,
    kLength,
    kAddLines,
    kWidth,
    kNumberOfBytes,
    kByteOffset,
    kSlots
};
using SlotValues = std::array<std::uint64_t, kSlots>;

// The markers a prepared document carries: "#@<write>@#", numbered by the write that placed them.
constexpr std::u16string_view kMarkOpen = u"#@";
constexpr std::u16string_view kMarkClose = u"@#";

// A document's text cut at its markers: the number of `slots[i]` stands between `segments[i]` and
// `segments[i + 1]`.
struct PreparedDocument {
    std::vector<std::u16string> segments;
    std::vector<Slot> slots;
    std::uint64_t bitsPerPixel = 1;

    plat::Bstr Fill(const SlotValues& values) const {
        std::u16string text;
        text.reserve(segments.front().size() * 2);
        text += segments.front();
        for (std::size_t i = 0; i < slots.size(); ++i) {
            text += Decimal(values[slots[i]]);
            text += segments[i + 1];
        }
        return plat::Bstr(text);
    }
};

// Cuts `text` at the markers of `writes` slot writes; none when a marker is not one of them, or is there
// twice (a settings value that looks like one): that document is then built with its numbers.
std::optional<PreparedDocument> CutAtMarks(std::u16string_view text, const std::vector<Slot>& writes) {
    PreparedDocument prepared;
    std::vector<bool> seen(writes.size());
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(kMarkOpen, from)) != std::u16string_view::npos;) {
        const std::size_t digits = at + kMarkOpen.size();
        const std::size_t close = text.find(kMarkClose, digits);
        if (close == std::u16string_view::npos || close == digits || close - digits > 3) return std::nullopt;
        std::size_t write = 0;
        for (const char16_t c : text.substr(digits, close - digits)) {
            if (c < u'0' || c > u'9') return std::nullopt;
            write = write * 10 + (c - u'0');
        }
        if (write >= writes.size() || seen[write]) return std::nullopt;
        seen[write] = true;
        prepared.segments.emplace_back(text.substr(from, at - from));
        prepared.slots.push_back(writes[write]);
        from = close + kMarkClose.size();
    }
    prepared.segments.emplace_back(text.substr(from));
    return prepared;
}

// The template in a store, written element by element below /Result. A number of a slot is written as
// its marker while a document is prepared, or as itself when `values` are given.
class MetaDocument final {
  public:
    MetaDocument(LoggingMixin& log, const SlotValues* values) : log_(log), values_(values) {}

    void Load() {
        if (const auto miss = TheTemplate().CopyInto(store_)) Fail(*miss);
    }
    // The element's text; false when the template has no such element.
    bool TrySet(std::u16string_view path, std::u16string_view value) {
        if (value.find(kMarkOpen) != std::u16string_view::npos) looksMarked_ = true;
        return Write(path, value);
    }
    void Set(std::u16string_view path, std::u16string_view value) {
        if (!TrySet(path, value)) Fail(u"GenerateMetaData failed to set %s", std::u16string(path));
    }
    void Set(std::u16string_view path, std::uint64_t value) { Set(path, Decimal(value)); }
    bool TrySet(std::u16string_view path, Slot slot) { return Write(path, Number(slot)); }
    void Set(std::u16string_view path, Slot slot) {
        if (!TrySet(path, slot)) Fail(u"GenerateMetaData failed to set %s", std::u16string(path));
    }
    void Remove(std::u16string_view path) {
        full_.assign(u"/Result/").append(path);
        if (!store_.SetContext(full_.c_str()) || !store_.DeleteContext())
            Fail(u"GenerateMetaData failed to remove %s", std::u16string(path));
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
    // The slot of each marker written, by its number.
    const std::vector<Slot>& Writes() const { return writes_; }
    // A value of the settings looks like a marker, so the text cannot be cut at its markers.
    bool LooksMarked() const { return looksMarked_; }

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
    bool Write(std::u16string_view path, std::u16string_view value) {
        full_.assign(u"/Result/").append(path);
        value_.assign(value);
        return store_.SetContext(full_.c_str()) && store_.SetString(value_.c_str());
    }
    std::u16string Number(Slot slot) {
        if (values_) return Decimal((*values_)[slot]);
        std::u16string mark =
            std::u16string(kMarkOpen) + Decimal(writes_.size()) + std::u16string(kMarkClose);
        writes_.push_back(slot);
        return mark;
    }

    LoggingMixin& log_;
    const SlotValues* const values_;
    std::vector<Slot> writes_;
    bool looksMarked_ = false;
    std::u16string full_;
    std::u16string value_;
    MSXML6StoreBSTR store_;
};

// What a prepared document depends on: the window, the block's place and kind, the settings and source.
struct Shape {
    Form form = Form::OneSide;
    RudizorWindow window{};
    bool back = false;
    bool ended = false;
    bool blank = false;
    bool overScan = false;
    bool lengthKnown = false;
    std::u16string sourceId;

    bool operator==(const Shape& other) const {
        return form == other.form && back == other.back && ended == other.ended && blank == other.blank &&
               overScan == other.overScan && lengthKnown == other.lengthKnown && sourceId == other.sourceId &&
               std::memcmp(&window, &other.window, sizeof window) == 0;
    }
};

// One current settings text, parsed once, and every answer read from it, each read once: the driver
// hands the same text for every block of a job. The answers are keyed by what was asked, so a reading
// that fails fails the same way for every block, as parsing afresh would. The documents prepared under
// these settings are kept beside them. Any thread.
class SettingsSnapshot final {
  public:
    SettingsSnapshot(std::uint64_t version, std::u16string text) : version_(version), text_(std::move(text)) {
        parsed_ = store_.ParseXML(text_.c_str());
    }
    std::uint64_t Version() const { return version_; }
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

    // The document prepared for `shape`, if one was.
    std::shared_ptr<const PreparedDocument> Prepared(const Shape& shape) {
        plat::MutexLock lock(mutex_);
        for (const auto& [kept, document] : prepared_)
            if (kept == shape) return document;
        return nullptr;
    }
    void Keep(const Shape& shape, std::shared_ptr<const PreparedDocument> document) {
        plat::MutexLock lock(mutex_);
        // A job needs a few shapes (each side, its last block, a blank page); a settings change brings
        // new snapshots, so this only bounds a job that keeps changing its window.
        if (prepared_.size() == kPreparedKept) prepared_.erase(prepared_.begin());
        prepared_.emplace_back(shape, std::move(document));
    }

  private:
    static constexpr std::size_t kPreparedKept = 16;
    const std::uint64_t version_;
    const std::u16string text_;
    plat::Mutex mutex_;
    bool parsed_ PLAT_GUARDED_BY(mutex_) = false;
    MSXML6StoreBSTR store_ PLAT_GUARDED_BY(mutex_);
    std::map<std::u16string, Reading> answers_ PLAT_GUARDED_BY(mutex_);
    std::vector<std::pair<Shape, std::shared_ptr<const PreparedDocument>>> prepared_ PLAT_GUARDED_BY(mutex_);
};

// The snapshots of the last few settings texts, so objects scanning at once with settings apart do not
// parse each other's out. A text that comes with its version is found by the version alone.
class SettingsSnapshots final {
  public:
    // Any thread.
    std::shared_ptr<SettingsSnapshot> Of(std::uint64_t version, std::u16string_view text) {
        plat::MutexLock lock(mutex_);
        const auto found = std::find_if(recent_.begin(), recent_.end(), [&](const auto& snapshot) {
            return version != 0 ? snapshot->Version() == version
                                : snapshot->Version() == 0 && snapshot->Text() == text;
        });
        if (found != recent_.end()) {
            std::rotate(recent_.begin(), found, found + 1);
            return recent_.front();
        }
        if (recent_.size() == kKept) recent_.pop_back();
        recent_.insert(recent_.begin(), std::make_shared<SettingsSnapshot>(version, std::u16string(text)));
        return recent_.front();
    }

  private:
    static constexpr std::size_t kKept = 4;
    plat::Mutex mutex_;
    std::vector<std::shared_ptr<SettingsSnapshot>> recent_ PLAT_GUARDED_BY(mutex_);  // most recent first
};

std::shared_ptr<SettingsSnapshot> SnapshotOf(std::uint64_t version, std::u16string_view text) {
    static SettingsSnapshots snapshots;
    return snapshots.Of(version, text);
}

// The current settings document, queried below one document source.
class CurrentSettings final {
  public:
    CurrentSettings(MetaDocument& doc, SettingsSnapshot& snapshot, std::u16string_view sourceId)
        : doc_(doc), snapshot_(snapshot), sourceId_(sourceId) {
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
            snapshot_.Ask(Key(u"sourceCurrent\n" + setting), [&](MSXML6StoreBSTR& store) -> Reading {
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
        return doc_.Take(snapshot_.Ask(Key(question), read));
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
    SettingsSnapshot& snapshot_;
    const std::u16string sourceId_;
    std::u16string side_;
    std::u16string imageSourceId_;
    std::u16string streamId_;
};

// What the window and the driver object's state make of a block, for its document's text and numbers.
struct Layout {
    bool duplex = false;
    bool compressed = false;
    bool autoCrop = false;
    int indexSide = 0;  // the side whose counters the document reports
    DWORD estimateLength = 0;
    DWORD bytesPerLine = 0;  // cropped at the end of a cropped image
    Shape shape;
};

Layout LayoutOf(const ImageMetaDataInput& in, Form form) {
    const RudizorWindow& w = in.window;
    const BYTE* raw = reinterpret_cast<const BYTE*>(&w);
    Layout l;
    l.duplex = raw[wb::SetCapEx1] & 0x10;
    l.compressed = raw[wb::CompressType] != 0;
    l.autoCrop = raw[wb::AutoCrop] != 0;
    l.indexSide = form == Form::BothSides ? 0
                  : in.backSide           ? 1
                                          : 0;  // the both-sides image counts as the front
    const DWORD windowLines = Window24(w.LineNum, w.HiByteLineNum);
    l.estimateLength = l.duplex || form == Form::BothSides ? windowLines / 2 : windowLines;
    // At the end of a cropped image the scanner's width is the image's.
    l.bytesPerLine = in.bytesPerLine;
    if (in.ended && l.autoCrop && in.width != 0) {
        const BYTE mode = w.ImageComp;
        l.bytesPerLine = mode <= 1 ? (in.width + 7) / 8 : mode == 5 ? in.width * 3 : in.width;
    }

    Shape& shape = l.shape;
    shape.form = form;
    shape.window = w;
    // The first sheet of a duplex job that a tray mark turned over shows its sides the other way round.
    shape.back = in.backSide;
    if (in.sheetNumber == 1 && l.duplex && in.trayMark && !in.bothSourceKinds) shape.back = !shape.back;
    shape.ended = in.ended;
    shape.blank = in.blank;
    shape.overScan = in.truncationSupported && in.tailTruncation != 0 && (raw[wb::ADF] & 0x80);
    shape.lengthKnown = in.length != 0;
    shape.sourceId = in.documentSourceId;
    return l;
}

SlotValues NumbersOf(const ImageMetaDataInput& in, const Layout& l, std::uint64_t bitsPerPixel) {
    const int side = l.indexSide;
    SlotValues v{};
    v[kEstimateImageSize] = std::uint64_t{l.estimateLength} * in.bytesPerLine;
    v[kPage] = in.pageNumber;
    v[kImage] = in.imageNumber;
    v[kLineOffset] = Difference(in.sideLines[side], in.lines);
    v[kNumberOfLines] = in.lines;
    v[kBytesPerLine] = l.bytesPerLine;
    const DWORD trays = in.documentSourceId == u"ADF" ? in.traySheets : 0;
    v[kImageFromTheStream] = Difference(in.sheetNumber, trays);
    v[kImageSize] = in.ended ? in.sideBytes[side] : 0;
    if (!in.ended)
        v[kLength] = 0;
    else if (l.compressed || (l.autoCrop && in.length != 0))
        v[kLength] = in.length;
    else
        v[kLength] = in.sideLines[side];
    v[kAddLines] = l.estimateLength > in.length ? l.estimateLength - in.length : 0;
    v[kWidth] = l.compressed ? std::uint64_t{in.width} : std::uint64_t{l.bytesPerLine} * 8 / bitsPerPixel;
    v[kNumberOfBytes] = in.bytes;
    // Offsets count the bytes delivered, so each block's offset is the previous one's plus its count.
    v[kByteOffset] = Difference(in.sideBytes[side], in.bytes);
    return v;
}

// The document of a shape, its numbers as markers, or as `values` when given. The bits per pixel of the
// selected stream go to `bitsPerPixel`. Throws MetaDataFailure, logged.
plat::Bstr Build(const Layout& l, SettingsSnapshot& snapshot, MetaDocument& doc,
                 std::uint64_t& bitsPerPixel) {
    const Shape& shape = l.shape;
    const RudizorWindow& w = shape.window;
    const BYTE* raw = reinterpret_cast<const BYTE*>(&w);
    const bool both = shape.form == Form::BothSides;

    doc.Load();
    CurrentSettings settings(doc, snapshot, shape.sourceId);

    // Estimates from the window, with the bytes per line the block was read with.
    doc.Set(u"EstimateLength", l.estimateLength);
    doc.Set(u"EstimateImageSize", kEstimateImageSize);

    doc.Set(u"Address/Page", kPage);
    doc.Set(u"Address/Image", kImage);

    const std::u16string sideText = shape.back ? u"Back" : u"Front";
    doc.Set(u"Address/Side", both ? u"Both" : sideText);

    doc.Set(u"Address/LineOffset", kLineOffset);
    doc.Set(u"Address/NumberOfLines", kNumberOfLines);
    doc.Set(u"Address/ScanMode", l.duplex ? u"Duplex" : u"Simplex");
    doc.Set(u"Address/OverScan", shape.overScan ? u"On" : u"Off");
    doc.TrySet(u"Address/Crop", l.autoCrop ? u"On" : u"Off");

    doc.Set(u"Format/BytesPerLine", kBytesPerLine);
    doc.Set(u"Resolutions/X", w.XRes);
    doc.Set(u"Resolutions/Y", w.YRes);

    // Where the block comes from, by the IDs of the current settings.
    if (both) {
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
    doc.Set(u"Address/ImageFromTheStream", kImageFromTheStream);

    const std::u16string pixels = settings.Current(u"Pixels");
    doc.Set(u"Format/Pixels", pixels);
    if (pixels != u"SingleChannel") doc.Set(u"Format/Interleave", settings.Current(u"Interleaves"));
    const int alignment = WideToInt(settings.StreamText(u"Format/Alignments/Range/Value"));
    if (alignment < 1) doc.Fail(u"GenerateMetaData failed because of bad Alignments %d", alignment);
    doc.Set(u"Format/Alignment", static_cast<std::uint64_t>(alignment));

    // Length and sizes once the image ended.
    if (!shape.ended) {
        doc.Set(u"ImageDimensions/Length", kLength);
        doc.TrySet(u"ImageDimensions/AddLines", u"0");
        doc.Set(u"ImageSize", kImageSize);
    } else {
        doc.Set(u"ImageSize", kImageSize);
        if (l.compressed || (l.autoCrop && shape.lengthKnown)) {
            doc.Set(u"ImageDimensions/Length", kLength);
            if (raw[wb::CompressType] == 3) doc.TrySet(u"ImageDimensions/AddLines", kAddLines);
        } else {
            doc.Set(u"ImageDimensions/Length", kLength);
            doc.TrySet(u"ImageDimensions/AddLines", u"0");
        }
    }

    doc.Set(u"Format/Compression", l.compressed ? u"JPG" : u"None");
    doc.Set(u"Format/LineOrder", settings.Current(u"LineOrders"));
    doc.Set(u"Format/PixelOrder", settings.Current(u"PixelOrders"));
    doc.Set(u"Format/PixelGender", settings.Current(u"PixelGenders"));
    doc.Set(u"Format/BitOrder", settings.Current(u"BitOrders"));

    const int bits = WideToInt(settings.StreamAttribute(u"BitDepth"));
    if (bits < 1) doc.Fail(u"GenerateMetaData failed because of bad BitDepth %d", bits);
    bitsPerPixel = static_cast<std::uint64_t>(bits);
    doc.Set(u"Format/BitsPerPixel", bitsPerPixel);
    doc.Set(u"ImageDimensions/Width", kWidth);

    // The frame is in thousandths of an inch.
    const auto frame = [&](const char16_t* edge) {
        return static_cast<std::uint64_t>(
            std::max(0, WideToInt(settings.StreamText(u"Frame/" + std::u16string(edge)))));
    };
    doc.Set(u"ImageDimensions/Left", frame(u"Left") * w.XRes / 1000);
    doc.Set(u"ImageDimensions/Top", frame(u"Top") * w.YRes / 1000);

    doc.Set(u"Address/NumberOfBytes", kNumberOfBytes);
    doc.Set(u"Address/ByteOffset", kByteOffset);
    if (l.compressed) {
        doc.Remove(u"Address/NumberOfLines");
        doc.Remove(u"Format/BytesPerLine");
        doc.TrySet(u"Address/LineOffset", kByteOffset);
    }

    if (settings.SourceCurrent(u"UseXIRGammaTable") == u"On") doc.Set(u"GammaApplied", 1);
    if (shape.blank) doc.Append(u"PageWasBlank");
    return doc.Text();
}

void Generate(const ImageMetaDataInput& in, Form form, LoggingMixin& log, ImageMetaDataResult& result) {
    const Layout layout = LayoutOf(in, form);
    const std::shared_ptr<SettingsSnapshot> snapshot = SnapshotOf(in.settingsVersion, in.currentSettings);
    std::shared_ptr<const PreparedDocument> prepared = snapshot->Prepared(layout.shape);
    if (!prepared) {
        MetaDocument doc(log, nullptr);
        std::uint64_t bitsPerPixel = 1;
        const plat::Bstr text = Build(layout, *snapshot, doc, bitsPerPixel);
        auto cut = doc.LooksMarked() ? std::nullopt : CutAtMarks(text.view(), doc.Writes());
        if (!cut) {
            // Settings values that look like markers: this document is written with its numbers.
            const SlotValues values = NumbersOf(in, layout, bitsPerPixel);
            MetaDocument direct(log, &values);
            result.document = Build(layout, *snapshot, direct, bitsPerPixel);
            result.bytesPerLine = layout.bytesPerLine;
            return;
        }
        cut->bitsPerPixel = bitsPerPixel;
        prepared = std::make_shared<const PreparedDocument>(std::move(*cut));
        snapshot->Keep(layout.shape, prepared);
    }
    result.document = prepared->Fill(NumbersOf(in, layout, prepared->bitsPerPixel));
    result.bytesPerLine = layout.bytesPerLine;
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
