#pragma once
#include <array>
#include <cstddef>
#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

// The description of one raster block's image: 25 numbers (each a get and a put) and a metadata text.
// A `RasterBlock Descriptor` object (ZRNMemBuffers.dll) keeps its values in process memory; a
// `RasterBlocks` object answers the same interface for its current block, whose numbers live in the
// shared buffer. Getters answer E_POINTER for a null pointer. Any thread.
struct IRasterBlockDescriptor : plat::IUnknown {
    virtual plat::HRESULT get_Compression(plat::LONG* value) = 0;
    virtual plat::HRESULT put_Compression(plat::LONG value) = 0;
    virtual plat::HRESULT get_Pixels(plat::LONG* value) = 0;
    virtual plat::HRESULT put_Pixels(plat::LONG value) = 0;
    virtual plat::HRESULT get_Interleave(plat::LONG* value) = 0;
    virtual plat::HRESULT put_Interleave(plat::LONG value) = 0;
    virtual plat::HRESULT get_Alignment(plat::LONG* value) = 0;
    virtual plat::HRESULT put_Alignment(plat::LONG value) = 0;
    virtual plat::HRESULT get_LineOrder(plat::LONG* value) = 0;
    virtual plat::HRESULT put_LineOrder(plat::LONG value) = 0;
    virtual plat::HRESULT get_PixelOrder(plat::LONG* value) = 0;
    virtual plat::HRESULT put_PixelOrder(plat::LONG value) = 0;
    virtual plat::HRESULT get_PixelGender(plat::LONG* value) = 0;
    virtual plat::HRESULT put_PixelGender(plat::LONG value) = 0;
    virtual plat::HRESULT get_BitOrder(plat::LONG* value) = 0;
    virtual plat::HRESULT put_BitOrder(plat::LONG value) = 0;
    virtual plat::HRESULT get_BytesPerLine(plat::LONG* value) = 0;
    virtual plat::HRESULT put_BytesPerLine(plat::LONG value) = 0;
    virtual plat::HRESULT get_Page(plat::LONG* value) = 0;
    virtual plat::HRESULT put_Page(plat::LONG value) = 0;
    virtual plat::HRESULT get_Image(plat::LONG* value) = 0;
    virtual plat::HRESULT put_Image(plat::LONG value) = 0;
    virtual plat::HRESULT get_Side(plat::LONG* value) = 0;
    virtual plat::HRESULT put_Side(plat::LONG value) = 0;
    virtual plat::HRESULT get_LineOffset(plat::LONG* value) = 0;
    virtual plat::HRESULT put_LineOffset(plat::LONG value) = 0;
    virtual plat::HRESULT get_NumberOfLines(plat::LONG* value) = 0;
    virtual plat::HRESULT put_NumberOfLines(plat::LONG value) = 0;
    virtual plat::HRESULT get_Left(plat::LONG* value) = 0;
    virtual plat::HRESULT put_Left(plat::LONG value) = 0;
    virtual plat::HRESULT get_Top(plat::LONG* value) = 0;
    virtual plat::HRESULT put_Top(plat::LONG value) = 0;
    virtual plat::HRESULT get_Width(plat::LONG* value) = 0;
    virtual plat::HRESULT put_Width(plat::LONG value) = 0;
    virtual plat::HRESULT get_Length(plat::LONG* value) = 0;
    virtual plat::HRESULT put_Length(plat::LONG value) = 0;
    virtual plat::HRESULT get_ResolutionX(plat::LONG* value) = 0;
    virtual plat::HRESULT put_ResolutionX(plat::LONG value) = 0;
    virtual plat::HRESULT get_ResolutionY(plat::LONG* value) = 0;
    virtual plat::HRESULT put_ResolutionY(plat::LONG value) = 0;
    virtual plat::HRESULT get_ErrorCode(plat::LONG* value) = 0;
    virtual plat::HRESULT put_ErrorCode(plat::LONG value) = 0;
    virtual plat::HRESULT get_SessionLevel(plat::LONG* value) = 0;
    virtual plat::HRESULT put_SessionLevel(plat::LONG value) = 0;
    // Copies the 25 values from `source` (any descriptor, a block's included), and its metadata text when
    // it holds one (IDescriptorMetaData); E_POINTER for null, else the first failing getter's answer,
    // with nothing changed.
    virtual plat::HRESULT CopyFrom(IRasterBlockDescriptor* source) = 0;
    virtual plat::HRESULT get_BitsPerPixel(plat::LONG* value) = 0;
    virtual plat::HRESULT put_BitsPerPixel(plat::LONG value) = 0;
    // Keeps the metadata document of the block's image (a null text is the empty text).
    virtual plat::HRESULT SetMetaDataXML(plat::BSTR text) = 0;
    virtual plat::HRESULT get_LinesPerSide(plat::LONG* value) = 0;
    virtual plat::HRESULT put_LinesPerSide(plat::LONG value) = 0;
    virtual plat::HRESULT get_SideOrder(plat::LONG* value) = 0;
    virtual plat::HRESULT put_SideOrder(plat::LONG value) = 0;

  protected:
    ~IRasterBlockDescriptor() = default;
};

// The metadata text a descriptor holds, for CopyFrom and for the client that receives the image.
struct IDescriptorMetaData : plat::IUnknown {
    // A new BSTR with the text and S_OK; null and S_FALSE when none was set.
    virtual plat::HRESULT GetMetaDataXML(plat::BSTR* text) = 0;

  protected:
    ~IDescriptorMetaData() = default;
};

inline constexpr plat::CLSID CLSID_RasterBlockDescriptor{
    0x1760550B, 0xE0AB, 0x45DD, {0x89, 0xF8, 0xCC, 0x01, 0x8A, 0x39, 0xAB, 0x61}};
inline constexpr plat::IID IID_IRasterBlockDescriptor{
    0x74C40AE0, 0x274B, 0x49AF, {0x99, 0xBA, 0xF3, 0xDF, 0xCC, 0x74, 0x4A, 0x8D}};
inline constexpr plat::IID IID_IDescriptorMetaData{
    0x54E7F442, 0x9EDA, 0x48A5, {0xB1, 0x4B, 0x55, 0xC5, 0x8F, 0x7C, 0x03, 0x93}};

template <>
struct plat::InterfaceId<IRasterBlockDescriptor> {
    static constexpr const IID& value = IID_IRasterBlockDescriptor;
};
template <>
struct plat::InterfaceId<IDescriptorMetaData> {
    static constexpr const IID& value = IID_IDescriptorMetaData;
};

// The 25 numbers in interface order, with their getters and putters, for code that handles them all.
enum class DescriptorField : std::size_t {
    Compression,
    Pixels,
    Interleave,
    Alignment,
    LineOrder,
    PixelOrder,
    PixelGender,
    BitOrder,
    BytesPerLine,
    Page,
    Image,
    Side,
    LineOffset,
    NumberOfLines,
    Left,
    Top,
    Width,
    Length,
    ResolutionX,
    ResolutionY,
    ErrorCode,
    SessionLevel,
    BitsPerPixel,
    LinesPerSide,
    SideOrder,
};
inline constexpr std::size_t kDescriptorFieldCount = 25;
using DescriptorValues = std::array<plat::LONG, kDescriptorFieldCount>;

inline constexpr std::array<plat::HRESULT (IRasterBlockDescriptor::*)(plat::LONG*), kDescriptorFieldCount>
    kDescriptorGetters = {
        &IRasterBlockDescriptor::get_Compression,  &IRasterBlockDescriptor::get_Pixels,
        &IRasterBlockDescriptor::get_Interleave,   &IRasterBlockDescriptor::get_Alignment,
        &IRasterBlockDescriptor::get_LineOrder,    &IRasterBlockDescriptor::get_PixelOrder,
        &IRasterBlockDescriptor::get_PixelGender,  &IRasterBlockDescriptor::get_BitOrder,
        &IRasterBlockDescriptor::get_BytesPerLine, &IRasterBlockDescriptor::get_Page,
        &IRasterBlockDescriptor::get_Image,        &IRasterBlockDescriptor::get_Side,
        &IRasterBlockDescriptor::get_LineOffset,   &IRasterBlockDescriptor::get_NumberOfLines,
        &IRasterBlockDescriptor::get_Left,         &IRasterBlockDescriptor::get_Top,
        &IRasterBlockDescriptor::get_Width,        &IRasterBlockDescriptor::get_Length,
        &IRasterBlockDescriptor::get_ResolutionX,  &IRasterBlockDescriptor::get_ResolutionY,
        &IRasterBlockDescriptor::get_ErrorCode,    &IRasterBlockDescriptor::get_SessionLevel,
        &IRasterBlockDescriptor::get_BitsPerPixel, &IRasterBlockDescriptor::get_LinesPerSide,
        &IRasterBlockDescriptor::get_SideOrder,
};
inline constexpr std::array<plat::HRESULT (IRasterBlockDescriptor::*)(plat::LONG), kDescriptorFieldCount>
    kDescriptorPutters = {
        &IRasterBlockDescriptor::put_Compression,  &IRasterBlockDescriptor::put_Pixels,
        &IRasterBlockDescriptor::put_Interleave,   &IRasterBlockDescriptor::put_Alignment,
        &IRasterBlockDescriptor::put_LineOrder,    &IRasterBlockDescriptor::put_PixelOrder,
        &IRasterBlockDescriptor::put_PixelGender,  &IRasterBlockDescriptor::put_BitOrder,
        &IRasterBlockDescriptor::put_BytesPerLine, &IRasterBlockDescriptor::put_Page,
        &IRasterBlockDescriptor::put_Image,        &IRasterBlockDescriptor::put_Side,
        &IRasterBlockDescriptor::put_LineOffset,   &IRasterBlockDescriptor::put_NumberOfLines,
        &IRasterBlockDescriptor::put_Left,         &IRasterBlockDescriptor::put_Top,
        &IRasterBlockDescriptor::put_Width,        &IRasterBlockDescriptor::put_Length,
        &IRasterBlockDescriptor::put_ResolutionX,  &IRasterBlockDescriptor::put_ResolutionY,
        &IRasterBlockDescriptor::put_ErrorCode,    &IRasterBlockDescriptor::put_SessionLevel,
        &IRasterBlockDescriptor::put_BitsPerPixel, &IRasterBlockDescriptor::put_LinesPerSide,
        &IRasterBlockDescriptor::put_SideOrder,
};
