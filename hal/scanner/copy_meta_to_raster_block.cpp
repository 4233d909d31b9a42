#include "hal/scanner/copy_meta_to_raster_block.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace {

struct TextField {
    const char16_t* path;
    const char16_t* name;
    DescriptorField field;
    std::array<std::u16string_view, 3> values;  // the texts of 0, 1 and 2
    plat::LONG otherwise;                       // any other text
};

constexpr std::array<TextField, 8> kTextFields = {{
    {u"/Result/Format/Compression",
     u"Compression",
     DescriptorField::Compression,
     {u"None", u"JPG", u"Group4"},
     -1},
    {u"/Result/Format/Pixels", u"Pixels", DescriptorField::Pixels, {u"RGB", u"BGR", u"SingleChannel"}, -1},
    {u"/Result/Format/Interleave", u"Interleave", DescriptorField::Interleave, {u"Pixel", u"Line", {}}, 2},
    {u"/Result/Format/LineOrder",
     u"LineOrder",
     DescriptorField::LineOrder,
     {u"TopDown", u"BottomUp", {}},
     -1},
    {u"/Result/Format/PixelOrder",
     u"PixelOrder",
     DescriptorField::PixelOrder,
     {u"LeftRight", u"RightLeft", {}},
     -1},
    {u"/Result/Format/PixelGender",
     u"PixelGender",
     DescriptorField::PixelGender,
     {u"BlackIsZero", u"WhiteIsZero", {}},
     -1},
    {u"/Result/Format/BitOrder", u"BitOrder", DescriptorField::BitOrder, {u"MSBFirst", u"LSBFirst", {}}, -1},
    {u"/Result/Address/Side", u"Side", DescriptorField::Side, {u"Front", u"Back", u"Both"}, -1},
}};

struct IntField {
    const char16_t* path;
    DescriptorField field;
    int fallback;
};

constexpr std::array<IntField, 13> kIntFields = {{
    {u"/Result/Address/LinesPerSide", DescriptorField::LinesPerSide, 0},
    {u"/Result/Address/SideOrder", DescriptorField::SideOrder, 0},
    {u"/Result/Format/Alignment", DescriptorField::Alignment, -1},
    {u"/Result/Format/BytesPerLine", DescriptorField::BytesPerLine, -1},
    {u"/Result/Address/Page", DescriptorField::Page, -1},
    {u"/Result/Address/Image", DescriptorField::Image, -1},
    {u"/Result/ImageDimensions/Left", DescriptorField::Left, 0},
    {u"/Result/ImageDimensions/Top", DescriptorField::Top, 0},
    {u"/Result/ImageDimensions/Width", DescriptorField::Width, 0},
    {u"/Result/ImageDimensions/Length", DescriptorField::Length, 0},
    {u"/Result/Resolutions/X", DescriptorField::ResolutionX, 0},
    {u"/Result/Resolutions/Y", DescriptorField::ResolutionY, 0},
    {u"/Result/Format/BitsPerPixel", DescriptorField::BitsPerPixel, -1},
}};

plat::LONG TextValue(const TextField& field, std::u16string_view text) {
    for (std::size_t i = 0; i < field.values.size(); ++i)
        if (!field.values[i].empty() && text == field.values[i]) return static_cast<plat::LONG>(i);
    return field.otherwise;
}

void Put(IRasterBlockDescriptor& descriptor, DescriptorField field, plat::LONG value) {
    (descriptor.*kDescriptorPutters[static_cast<std::size_t>(field)])(value);
}

}  // namespace

bool CopyMetaToRasterBlock(MSXML6StoreSTL& result, IRasterBlockDescriptor& descriptor, bool bFirstRead,
                           bool& bDuplex, LoggingMixin& log) {
    for (const TextField& field : kTextFields) {
        std::u16string text;
        if (!result.GetString(field.path, text)) {
            log.LogError(u"CopyMetaToRasterBlock failed to read %s", field.name);
            return false;
        }
        Put(descriptor, field.field, TextValue(field, text));
    }
    std::u16string mode;
    if (!result.GetString(u"/Result/Address/ScanMode", mode)) {
        log.LogError(u"CopyMetaToRasterBlock failed to read %s", u"Side");
        return false;
    }
    bDuplex = mode == u"Duplex";
    for (const IntField& field : kIntFields)
        Put(descriptor, field.field, result.GetInt(field.path, field.fallback));
    const int lines = result.GetInt(u"/Result/Address/NumberOfLines", -1);
    if (bFirstRead) {
        descriptor.put_LineOffset(result.GetInt(u"/Result/Address/LineOffset", -1));
        descriptor.put_NumberOfLines(lines);
    } else {
        plat::LONG current = 0;
        descriptor.get_NumberOfLines(&current);
        descriptor.put_NumberOfLines(current + lines);
    }
    return true;
}
