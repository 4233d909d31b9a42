/*
 * Fills a raster block descriptor from a driver result: eight text values are turned into numbers
 * through fixed word lists, thirteen integers are copied with fallbacks, and the line count is set
 * on a first read and added to on later reads. Two constant tables drive the loops, and Put
 * reaches each descriptor setter through kDescriptorPutters indexed by DescriptorField.
 */
#include "hal/scanner/copy_meta_to_raster_block.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

struct TextField {
    ResultValue value;
    const char16_t* name;
    DescriptorField field;
    // An empty slot matches no text, so a value with two words leaves index 2 to otherwise.
    std::array<std::u16string_view, 3> values;  // the texts of 0, 1 and 2
    plat::LONG otherwise;                       // any other text
};

// Interleave is the only field whose unknown text is 2; every other unknown text is -1.
constexpr std::array<TextField, 8> kTextFields = {{
    {ResultValue::Compression,
     u"Compression",
     DescriptorField::Compression,
     {u"None", u"JPG", u"Group4"},
     -1},
    {ResultValue::Pixels, u"Pixels", DescriptorField::Pixels, {u"RGB", u"BGR", u"SingleChannel"}, -1},
    {ResultValue::Interleave, u"Interleave", DescriptorField::Interleave, {u"Pixel", u"Line", {}}, 2},
    {ResultValue::LineOrder, u"LineOrder", DescriptorField::LineOrder, {u"TopDown", u"BottomUp", {}}, -1},
    {ResultValue::PixelOrder,
     u"PixelOrder",
     DescriptorField::PixelOrder,
     {u"LeftRight", u"RightLeft", {}},
     -1},
    {ResultValue::PixelGender,
     u"PixelGender",
     DescriptorField::PixelGender,
     {u"BlackIsZero", u"WhiteIsZero", {}},
     -1},
    {ResultValue::BitOrder, u"BitOrder", DescriptorField::BitOrder, {u"MSBFirst", u"LSBFirst", {}}, -1},
    {ResultValue::Side, u"Side", DescriptorField::Side, {u"Front", u"Back", u"Both"}, -1},
}};

struct IntField {
    ResultValue value;
    DescriptorField field;
    int fallback;
};

// The fallback is passed to result.Int as its default for a missing value.
constexpr std::array<IntField, 13> kIntFields = {{
    {ResultValue::LinesPerSide, DescriptorField::LinesPerSide, 0},
    {ResultValue::SideOrder, DescriptorField::SideOrder, 0},
    {ResultValue::Alignment, DescriptorField::Alignment, -1},
    {ResultValue::BytesPerLine, DescriptorField::BytesPerLine, -1},
    {ResultValue::Page, DescriptorField::Page, -1},
    {ResultValue::Image, DescriptorField::Image, -1},
    {ResultValue::Left, DescriptorField::Left, 0},
    {ResultValue::Top, DescriptorField::Top, 0},
    {ResultValue::Width, DescriptorField::Width, 0},
    {ResultValue::Length, DescriptorField::Length, 0},
    {ResultValue::ResolutionX, DescriptorField::ResolutionX, 0},
    {ResultValue::ResolutionY, DescriptorField::ResolutionY, 0},
    {ResultValue::BitsPerPixel, DescriptorField::BitsPerPixel, -1},
}};

// Example: Side "Both" gives 2, Interleave "Plane" gives 2, Compression "PNG" gives -1; an empty
// text matches no slot and falls to otherwise.
plat::LONG TextValue(const TextField& field, std::u16string_view text) {
    for (std::size_t i = 0; i < field.values.size(); ++i)
        if (!field.values[i].empty() && text == field.values[i]) return static_cast<plat::LONG>(i);
    return field.otherwise;
}

// Calls the member function pointer at the field's index, so the order of kDescriptorPutters must
// follow DescriptorField.
void Put(IRasterBlockDescriptor& descriptor, DescriptorField field, plat::LONG value) {
    (descriptor.*kDescriptorPutters[static_cast<std::size_t>(field)])(value);
}

}  // namespace

// Stops at the first missing text; fields already put stay set on the descriptor and the caller
// gets false.
bool CopyMetaToRasterBlock(const DriverResult& result, IRasterBlockDescriptor& descriptor, bool bFirstRead,
                           bool& bDuplex, LoggingMixin& log) {
    for (const TextField& field : kTextFields) {
        const std::optional<std::u16string_view> text = result.Text(field.value);
        if (!text) {
            log.LogError(u"CopyMetaToRasterBlock failed to read %s", field.name);
            return false;
        }
        Put(descriptor, field.field, TextValue(field, *text));
    }
    const std::optional<std::u16string_view> mode = result.Text(ResultValue::ScanMode);
    if (!mode) {
        log.LogError(u"CopyMetaToRasterBlock failed to read %s", u"Side");
        return false;
    }
    // Only the exact text "Duplex" sets bDuplex; any other mode clears it.
    bDuplex = *mode == u"Duplex";
    for (const IntField& field : kIntFields)
        Put(descriptor, field.field, result.Int(field.value, field.fallback));
    const int lines = result.Int(ResultValue::NumberOfLines, -1);
    // A first read sets the line offset and count; later reads add to the count: 100 lines, then
    // 50, leave 150.
    if (bFirstRead) {
        descriptor.put_LineOffset(result.Int(ResultValue::LineOffset, -1));
        descriptor.put_NumberOfLines(lines);
    } else {
        plat::LONG current = 0;
        descriptor.get_NumberOfLines(&current);
        descriptor.put_NumberOfLines(current + lines);
    }
    return true;
}
