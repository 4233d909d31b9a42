#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class MSXML6StoreSTL;

// The elements of a driver's result document (root `Result`) that the read loop uses, each named by the
// group under the root it sits in (none for ErrorCode and Description) and its own name.
enum class ResultValue : std::uint8_t {
    Compression,
    Pixels,
    Interleave,
    LineOrder,
    PixelOrder,
    PixelGender,
    BitOrder,
    Side,
    ScanMode,
    LinesPerSide,
    SideOrder,
    Alignment,
    BytesPerLine,
    Page,
    Image,
    Left,
    Top,
    Width,
    Length,
    ResolutionX,
    ResolutionY,
    BitsPerPixel,
    NumberOfLines,
    LineOffset,
    ImageFromTheStream,
    ErrorCode,
    Description,
};
inline constexpr std::size_t kResultValueCount = static_cast<std::size_t>(ResultValue::Description) + 1;

// What the read loop takes of one driver result, read once: the element texts it uses, the document as
// `Operation` keeps it, and the record's side kind. Each text is what the store's GetString answers for
// /Result/<group>/<name> (the first such element's text, trimmed of XML white space), and Xml() is what
// its GetXML writes. The document the driver writes (elements without attributes, no white space between
// them, texts of printable ASCII without markup characters, empty elements as `<X/>`) is read in one
// pass of its text; any other text goes through the store's document, which decides what it holds.
// Reused from read to read, it keeps its strings' room.
class DriverResult final {
  public:
    // Reads `text` (up to its first zero); false, with nothing held, when it is no document (`store` then
    // holds what its parse left). `store`'s document is only used for a text the one pass does not take.
    bool Read(const char16_t* text, MSXML6StoreSTL& store);
    // The one pass alone: false, with nothing held, for a text not of the driver's form.
    bool ReadPlain(std::u16string_view text);
    // Through the store's document alone; false, with nothing held, when `text` is no document.
    bool ReadDocument(const char16_t* text, MSXML6StoreSTL& store);

    // The element's text, nothing when the document has no such element.
    std::optional<std::u16string_view> Text(ResultValue value) const;
    // The element's text as the store's GetInt reads it, `fallback` without the element.
    int Int(ResultValue value, int fallback) const;
    // The document's text as `Operation` keeps it; empty when none can be written.
    std::u16string_view Xml() const { return m_xml; }
    // The record's side kind of the document's first /Result/Address, nothing without one.
    std::optional<std::uint64_t> SideKind() const { return m_sideKind; }

  private:
    void Clear();
    void Set(ResultValue value, std::u16string_view text);

    std::array<std::u16string, kResultValueCount> m_texts;
    std::array<bool, kResultValueCount> m_present{};
    std::u16string m_xml;
    std::optional<std::uint64_t> m_sideKind;
};
