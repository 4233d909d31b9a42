#include "hal/scanner/driver_result.h"

#include <string>
#include "support/meta_buffer_record.h"
#include "support/msxml6_store_stl.h"
#include "support/wide_to_int.h"

namespace {

constexpr std::u16string_view kRoot = u"Result";
constexpr std::u16string_view kAddress = u"Address";

struct Element {
    ResultValue value;
    std::u16string_view group;  // empty for a child of the root
    std::u16string_view name;
    const char16_t* path;
};

constexpr std::array<Element, kResultValueCount> kElements = {{
    {ResultValue::Compression, u"Format", u"Compression", u"/Result/Format/Compression"},
    {ResultValue::Pixels, u"Format", u"Pixels", u"/Result/Format/Pixels"},
    {ResultValue::Interleave, u"Format", u"Interleave", u"/Result/Format/Interleave"},
    {ResultValue::LineOrder, u"Format", u"LineOrder", u"/Result/Format/LineOrder"},
    {ResultValue::PixelOrder, u"Format", u"PixelOrder", u"/Result/Format/PixelOrder"},
    {ResultValue::PixelGender, u"Format", u"PixelGender", u"/Result/Format/PixelGender"},
    {ResultValue::BitOrder, u"Format", u"BitOrder", u"/Result/Format/BitOrder"},
    {ResultValue::Side, u"Address", u"Side", u"/Result/Address/Side"},
    {ResultValue::ScanMode, u"Address", u"ScanMode", u"/Result/Address/ScanMode"},
    {ResultValue::LinesPerSide, u"Address", u"LinesPerSide", u"/Result/Address/LinesPerSide"},
    {ResultValue::SideOrder, u"Address", u"SideOrder", u"/Result/Address/SideOrder"},
    {ResultValue::Alignment, u"Format", u"Alignment", u"/Result/Format/Alignment"},
    {ResultValue::BytesPerLine, u"Format", u"BytesPerLine", u"/Result/Format/BytesPerLine"},
    {ResultValue::Page, u"Address", u"Page", u"/Result/Address/Page"},
    {ResultValue::Image, u"Address", u"Image", u"/Result/Address/Image"},
    {ResultValue::Left, u"ImageDimensions", u"Left", u"/Result/ImageDimensions/Left"},
    {ResultValue::Top, u"ImageDimensions", u"Top", u"/Result/ImageDimensions/Top"},
    {ResultValue::Width, u"ImageDimensions", u"Width", u"/Result/ImageDimensions/Width"},
    {ResultValue::Length, u"ImageDimensions", u"Length", u"/Result/ImageDimensions/Length"},
    {ResultValue::ResolutionX, u"Resolutions", u"X", u"/Result/Resolutions/X"},
    {ResultValue::ResolutionY, u"Resolutions", u"Y", u"/Result/Resolutions/Y"},
    {ResultValue::BitsPerPixel, u"Format", u"BitsPerPixel", u"/Result/Format/BitsPerPixel"},
    {ResultValue::NumberOfLines, u"Address", u"NumberOfLines", u"/Result/Address/NumberOfLines"},
    {ResultValue::LineOffset, u"Address", u"LineOffset", u"/Result/Address/LineOffset"},
    {ResultValue::ImageFromTheStream, u"Address", u"ImageFromTheStream",
     u"/Result/Address/ImageFromTheStream"},
    {ResultValue::ErrorCode, u"", u"ErrorCode", u"/Result/ErrorCode"},
    {ResultValue::Description, u"", u"Description", u"/Result/Description"},
}};

constexpr bool InEnumOrder() {
    for (std::size_t i = 0; i < kElements.size(); ++i)
        if (static_cast<std::size_t>(kElements[i].value) != i) return false;
    return true;
}
static_assert(InEnumOrder(), "kElements is indexed by ResultValue");

// The children of the root that hold tracked elements, or are one; each may appear once in the one pass.
constexpr std::array<std::u16string_view, 6> kFirstLevel = {u"Address",     u"Format",    u"ImageDimensions",
                                                            u"Resolutions", u"ErrorCode", u"Description"};

// The tracked element `name` under `group` (empty: under the root), or none.
const Element* Tracked(std::u16string_view group, std::u16string_view name) {
    for (const Element& e : kElements)
        if (e.group == group && e.name == name) return &e;
    return nullptr;
}

bool NameStart(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}
bool NameChar(char16_t c) {
    return NameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
}
// A character the document keeps as it is, with no escape and nothing for the parser to normalise.
bool PlainTextChar(char16_t c) {
    return c >= 0x20 && c <= 0x7E && c != u'<' && c != u'>' && c != u'&' && c != u'"' && c != u'\'';
}

// One pass over a text of the driver's form. Each element is either empty (`<X/>`), holds one text, or
// holds elements only; anything else makes the pass give up, and the store's document decides.
class PlainPass {
  public:
    explicit PlainPass(std::u16string_view text) : m_text(text) {}

    // True when the whole text is one `Result` element of the driver's form; `address` tells whether the
    // root has an Address child.
    bool Run(bool& address) {
        std::u16string_view name;
        if (!StartTag(name) || name != kRoot) return false;
        if (m_empty) return m_at == m_text.size();
        if (EndTagFollows()) return false;
        std::array<bool, kFirstLevel.size()> seen{};
        while (!EndTagFollows()) {
            if (!StartTag(name)) return false;
            for (std::size_t i = 0; i < kFirstLevel.size(); ++i) {
                if (name != kFirstLevel[i]) continue;
                if (seen[i]) return false;
                seen[i] = true;
            }
            if (name == kAddress) address = true;
            if (const Element* leaf = Tracked(u"", name)) {
                if (!Leaf(*leaf, name)) return false;
            } else if (!Children(name, 1)) {
                return false;
            }
        }
        return EndTag(kRoot) && m_at == m_text.size();
    }

    // The text of the first element of `value` the pass met, nothing when it met none.
    std::optional<std::u16string_view> Found(ResultValue value) const {
        const auto i = static_cast<std::size_t>(value);
        return m_has[i] ? std::optional(m_found[i]) : std::nullopt;
    }

  private:
    static constexpr int kMaxDepth = 16;

    void Keep(const Element& element, std::u16string_view text) {
        const auto i = static_cast<std::size_t>(element.value);
        if (m_has[i]) return;  // the first in document order, as a selection takes it
        m_found[i] = text;
        m_has[i] = true;
    }

    // The content and end tag of the element `name` just opened, at `depth` under the root.
    bool Children(std::u16string_view name, int depth) {
        if (m_empty) return true;
        if (!EndTagFollows() && !StartTagFollows()) return TextThenEnd(name, nullptr);
        if (EndTagFollows()) return false;  // `<X></X>` is written back as `<X/>`
        if (depth >= kMaxDepth) return false;
        while (!EndTagFollows()) {
            std::u16string_view child;
            if (!StartTag(child)) return false;
            const Element* tracked = depth == 1 ? Tracked(name, child) : nullptr;
            if (tracked ? !Leaf(*tracked, child) : !Children(child, depth + 1)) return false;
        }
        return EndTag(name);
    }

    // The content of a tracked element just opened: nothing or one text.
    bool Leaf(const Element& element, std::u16string_view name) {
        if (m_empty) {
            Keep(element, {});
            return true;
        }
        if (EndTagFollows() || StartTagFollows()) return false;
        return TextThenEnd(name, &element);
    }

    bool TextThenEnd(std::u16string_view name, const Element* element) {
        const std::size_t begin = m_at;
        while (m_at < m_text.size() && PlainTextChar(m_text[m_at]))
            ++m_at;
        const std::u16string_view text = m_text.substr(begin, m_at - begin);
        // The parser keeps surrounding spaces that the element's text drops: not the driver's form.
        if (text.empty() || text.front() == u' ' || text.back() == u' ') return false;
        if (!EndTag(name)) return false;
        if (element) Keep(*element, text);
        return true;
    }

    bool StartTagFollows() const {
        return m_at + 1 < m_text.size() && m_text[m_at] == u'<' && m_text[m_at + 1] != u'/';
    }
    bool EndTagFollows() const {
        return m_at + 1 < m_text.size() && m_text[m_at] == u'<' && m_text[m_at + 1] == u'/';
    }

    // `<Name>` or `<Name/>`, setting m_empty for the latter.
    bool StartTag(std::u16string_view& name) {
        if (!StartTagFollows()) return false;
        ++m_at;
        if (!Name(name)) return false;
        m_empty = Take(u"/>");
        return m_empty || Take(u">");
    }

    bool EndTag(std::u16string_view name) {
        std::u16string_view closed;
        return Take(u"</") && Name(closed) && closed == name && Take(u">");
    }

    bool Name(std::u16string_view& name) {
        const std::size_t begin = m_at;
        if (m_at >= m_text.size() || !NameStart(m_text[m_at])) return false;
        while (m_at < m_text.size() && NameChar(m_text[m_at]))
            ++m_at;
        name = m_text.substr(begin, m_at - begin);
        return true;
    }

    bool Take(std::u16string_view literal) {
        if (m_text.substr(m_at, literal.size()) != literal) return false;
        m_at += literal.size();
        return true;
    }

    std::u16string_view m_text;
    std::size_t m_at = 0;
    bool m_empty = false;  // the last start tag closed itself
    std::array<std::u16string_view, kResultValueCount> m_found{};
    std::array<bool, kResultValueCount> m_has{};
};

}  // namespace

bool DriverResult::Read(const char16_t* text, MSXML6StoreSTL& store) {
    return (text && ReadPlain(text)) || ReadDocument(text, store);
}

bool DriverResult::ReadPlain(std::u16string_view text) {
    Clear();
    bool address = false;
    PlainPass pass(text);
    if (!pass.Run(address)) return false;
    for (const Element& e : kElements)
        if (const auto found = pass.Found(e.value)) Set(e.value, *found);
    m_xml.assign(text);
    if (address)
        m_sideKind = MetaBufferSideKindOfAddress(Text(ResultValue::ScanMode), Text(ResultValue::Side));
    return true;
}

bool DriverResult::ReadDocument(const char16_t* text, MSXML6StoreSTL& store) {
    Clear();
    if (!text || !store.Initialize() || !store.ParseXML(text) || !store.SeekRootNode()) return false;
    if (!store.GetXML(m_xml)) m_xml.clear();
    m_sideKind = MetaBufferSideKindOfResult(store);
    store.SeekRootNode();
    std::u16string value;
    for (const Element& e : kElements)
        if (store.GetString(e.path, value)) Set(e.value, value);
    return true;
}

std::optional<std::u16string_view> DriverResult::Text(ResultValue value) const {
    const auto i = static_cast<std::size_t>(value);
    if (!m_present[i]) return std::nullopt;
    return std::u16string_view(m_texts[i]);
}

int DriverResult::Int(ResultValue value, int fallback) const {
    const std::optional<std::u16string_view> text = Text(value);
    return text ? WideToInt(*text) : fallback;
}

void DriverResult::Clear() {
    m_present.fill(false);
    m_xml.clear();
    m_sideKind.reset();
}

void DriverResult::Set(ResultValue value, std::u16string_view text) {
    const auto i = static_cast<std::size_t>(value);
    m_texts[i].assign(text);
    m_present[i] = true;
}
