/*
 * A base for descriptor objects that implements every IRasterBlockDescriptor call once, on top of
 * three hooks a derived class supplies: readField for one value, putFields for a set of values and
 * setText for the metadata text. Each get_ checks its pointer and reads one field. Each put_ pairs
 * a one-element span of the field with a one-element span of the value. CopyFrom stores all fields
 * through one putFields call, so how values are held, locked or checked is decided only in the
 * derived class.
 */
#pragma once
#include <array>
#include <span>
#include <string>
#include "framework/include/raster_block_descriptor.h"
#include "platform/com/com_ptr.h"

namespace membuffers {

// The descriptor interface over two hooks of the class that stores the values: the 50 accessors, CopyFrom
// and SetMetaDataXML are written once for the in-memory descriptor and for a block's descriptor.
class DescriptorAccess : public IRasterBlockDescriptor {
  public:
    // A null out pointer gives E_POINTER before readField is reached; otherwise the result is
    // whatever readField returns.
    plat::HRESULT get_Compression(plat::LONG* value) final {
        return getField(DescriptorField::Compression, value);
    }
    // The value span points at the parameter, which lives until putFields returns; the field span
    // points into a static table.
    plat::HRESULT put_Compression(plat::LONG value) final {
        return putFields(one(DescriptorField::Compression), {&value, 1});
    }
    // Every accessor pair below follows the same two patterns, and only the field differs.
    // CopyFrom copies just the fields that kDescriptorGetters lists, so a field added here must be
    // added there as well.
    plat::HRESULT get_Pixels(plat::LONG* value) final { return getField(DescriptorField::Pixels, value); }
    // Single writes take the same putFields path, with the same checks, as CopyFrom does.
    plat::HRESULT put_Pixels(plat::LONG value) final {
        return putFields(one(DescriptorField::Pixels), {&value, 1});
    }
    plat::HRESULT get_Interleave(plat::LONG* value) final {
        return getField(DescriptorField::Interleave, value);
    }
    plat::HRESULT put_Interleave(plat::LONG value) final {
        return putFields(one(DescriptorField::Interleave), {&value, 1});
    }
    plat::HRESULT get_Alignment(plat::LONG* value) final {
        return getField(DescriptorField::Alignment, value);
    }
    plat::HRESULT put_Alignment(plat::LONG value) final {
        return putFields(one(DescriptorField::Alignment), {&value, 1});
    }
    plat::HRESULT get_LineOrder(plat::LONG* value) final {
        return getField(DescriptorField::LineOrder, value);
    }
    plat::HRESULT put_LineOrder(plat::LONG value) final {
        return putFields(one(DescriptorField::LineOrder), {&value, 1});
    }
    plat::HRESULT get_PixelOrder(plat::LONG* value) final {
        return getField(DescriptorField::PixelOrder, value);
    }
    plat::HRESULT put_PixelOrder(plat::LONG value) final {
        return putFields(one(DescriptorField::PixelOrder), {&value, 1});
    }
    plat::HRESULT get_PixelGender(plat::LONG* value) final {
        return getField(DescriptorField::PixelGender, value);
    }
    plat::HRESULT put_PixelGender(plat::LONG value) final {
        return putFields(one(DescriptorField::PixelGender), {&value, 1});
    }
    plat::HRESULT get_BitOrder(plat::LONG* value) final { return getField(DescriptorField::BitOrder, value); }
    plat::HRESULT put_BitOrder(plat::LONG value) final {
        return putFields(one(DescriptorField::BitOrder), {&value, 1});
    }
    plat::HRESULT get_BytesPerLine(plat::LONG* value) final {
        return getField(DescriptorField::BytesPerLine, value);
    }
    plat::HRESULT put_BytesPerLine(plat::LONG value) final {
        return putFields(one(DescriptorField::BytesPerLine), {&value, 1});
    }
    plat::HRESULT get_Page(plat::LONG* value) final { return getField(DescriptorField::Page, value); }
    plat::HRESULT put_Page(plat::LONG value) final {
        return putFields(one(DescriptorField::Page), {&value, 1});
    }
    plat::HRESULT get_Image(plat::LONG* value) final { return getField(DescriptorField::Image, value); }
    plat::HRESULT put_Image(plat::LONG value) final {
        return putFields(one(DescriptorField::Image), {&value, 1});
    }
    plat::HRESULT get_Side(plat::LONG* value) final { return getField(DescriptorField::Side, value); }
    plat::HRESULT put_Side(plat::LONG value) final {
        return putFields(one(DescriptorField::Side), {&value, 1});
    }
    plat::HRESULT get_LineOffset(plat::LONG* value) final {
        return getField(DescriptorField::LineOffset, value);
    }
    plat::HRESULT put_LineOffset(plat::LONG value) final {
        return putFields(one(DescriptorField::LineOffset), {&value, 1});
    }
    plat::HRESULT get_NumberOfLines(plat::LONG* value) final {
        return getField(DescriptorField::NumberOfLines, value);
    }
    plat::HRESULT put_NumberOfLines(plat::LONG value) final {
        return putFields(one(DescriptorField::NumberOfLines), {&value, 1});
    }
    plat::HRESULT get_Left(plat::LONG* value) final { return getField(DescriptorField::Left, value); }
    plat::HRESULT put_Left(plat::LONG value) final {
        return putFields(one(DescriptorField::Left), {&value, 1});
    }
    plat::HRESULT get_Top(plat::LONG* value) final { return getField(DescriptorField::Top, value); }
    plat::HRESULT put_Top(plat::LONG value) final {
        return putFields(one(DescriptorField::Top), {&value, 1});
    }
    plat::HRESULT get_Width(plat::LONG* value) final { return getField(DescriptorField::Width, value); }
    plat::HRESULT put_Width(plat::LONG value) final {
        return putFields(one(DescriptorField::Width), {&value, 1});
    }
    plat::HRESULT get_Length(plat::LONG* value) final { return getField(DescriptorField::Length, value); }
    plat::HRESULT put_Length(plat::LONG value) final {
        return putFields(one(DescriptorField::Length), {&value, 1});
    }
    plat::HRESULT get_ResolutionX(plat::LONG* value) final {
        return getField(DescriptorField::ResolutionX, value);
    }
    plat::HRESULT put_ResolutionX(plat::LONG value) final {
        return putFields(one(DescriptorField::ResolutionX), {&value, 1});
    }
    plat::HRESULT get_ResolutionY(plat::LONG* value) final {
        return getField(DescriptorField::ResolutionY, value);
    }
    plat::HRESULT put_ResolutionY(plat::LONG value) final {
        return putFields(one(DescriptorField::ResolutionY), {&value, 1});
    }
    plat::HRESULT get_ErrorCode(plat::LONG* value) final {
        return getField(DescriptorField::ErrorCode, value);
    }
    plat::HRESULT put_ErrorCode(plat::LONG value) final {
        return putFields(one(DescriptorField::ErrorCode), {&value, 1});
    }
    plat::HRESULT get_SessionLevel(plat::LONG* value) final {
        return getField(DescriptorField::SessionLevel, value);
    }
    plat::HRESULT put_SessionLevel(plat::LONG value) final {
        return putFields(one(DescriptorField::SessionLevel), {&value, 1});
    }
    plat::HRESULT get_BitsPerPixel(plat::LONG* value) final {
        return getField(DescriptorField::BitsPerPixel, value);
    }
    plat::HRESULT put_BitsPerPixel(plat::LONG value) final {
        return putFields(one(DescriptorField::BitsPerPixel), {&value, 1});
    }
    plat::HRESULT get_LinesPerSide(plat::LONG* value) final {
        return getField(DescriptorField::LinesPerSide, value);
    }
    plat::HRESULT put_LinesPerSide(plat::LONG value) final {
        return putFields(one(DescriptorField::LinesPerSide), {&value, 1});
    }
    plat::HRESULT get_SideOrder(plat::LONG* value) final {
        return getField(DescriptorField::SideOrder, value);
    }
    plat::HRESULT put_SideOrder(plat::LONG value) final {
        return putFields(one(DescriptorField::SideOrder), {&value, 1});
    }

    // Copies all fields and, when the source offers it, the metadata text; the source may be this
    // object. Returns E_POINTER for null and E_OUTOFMEMORY when memory runs out.
    plat::HRESULT CopyFrom(IRasterBlockDescriptor* source) final;
    // The text is copied into a new string before setText, so the caller keeps ownership of the
    // BSTR.
    plat::HRESULT SetMetaDataXML(plat::BSTR text) final;

  protected:
    // Protected and non-virtual: nothing deletes an object through this type, and its lifetime
    // belongs to the derived class.
    ~DescriptorAccess() = default;

    // One field's value; E_POINTER for null.
    virtual plat::HRESULT readField(DescriptorField field, plat::LONG& value) = 0;
    // Stores values[i] in fields[i], all or none.
    virtual plat::HRESULT putFields(std::span<const DescriptorField> fields,
                                    std::span<const plat::LONG> values) = 0;
    // Takes the text by value, so an implementation can move it into place; CopyFrom calls it only
    // after putFields succeeds.
    virtual plat::HRESULT setText(std::u16string text) = 0;

  private:
    // Returns a one-element span into the static field table, so the span stays valid after this
    // call, unlike a span over a local.
    static std::span<const DescriptorField> one(DescriptorField field);
    plat::HRESULT copyFrom(IRasterBlockDescriptor& source);
    // Shared by every getter so the null check is written once; readField receives a reference and
    // never sees null.
    plat::HRESULT getField(DescriptorField field, plat::LONG* value) {
        if (!value) return plat::E_POINTER;
        return readField(field, *value);
    }
};

}  // namespace membuffers

// Gives this base the descriptor's interface ID, so platform code that asks for an ID by type
// finds IID_IRasterBlockDescriptor for objects handled as DescriptorAccess.
template <>
struct plat::InterfaceId<membuffers::DescriptorAccess> {
    static constexpr const IID& value = IID_IRasterBlockDescriptor;
};
