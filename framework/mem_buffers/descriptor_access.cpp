/*
 * Implements the descriptor calls that are not per field. CopyFrom reads every field and the
 * metadata text from another descriptor and stores them through the derived class's hooks, and
 * SetMetaDataXML hands text to setText.
 */
#include "framework/mem_buffers/descriptor_access.h"

#include <new>
#include <optional>
#include "platform/com/bstr.h"

namespace membuffers {

namespace {

// Element i is the field whose enum value is i, so the table lists every field in order and one()
// can point into it.
constexpr std::array<DescriptorField, kDescriptorFieldCount> makeFields() {
    std::array<DescriptorField, kDescriptorFieldCount> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i)
        fields[i] = static_cast<DescriptorField>(i);
    return fields;
}

constexpr std::array<DescriptorField, kDescriptorFieldCount> kFields = makeFields();

}  // namespace

std::span<const DescriptorField> DescriptorAccess::one(DescriptorField field) {
    return {&kFields[static_cast<std::size_t>(field)], 1};
}

plat::HRESULT DescriptorAccess::CopyFrom(IRasterBlockDescriptor* source) {
    if (!source) return plat::E_POINTER;
    try {
        return copyFrom(*source);
    } catch (const std::bad_alloc&) {
        return plat::E_OUTOFMEMORY;
    }
}

plat::HRESULT DescriptorAccess::copyFrom(IRasterBlockDescriptor& source) {
    // Read everything before storing anything: the source may be this very object, and a failing getter
    // leaves this descriptor as it was.
    DescriptorValues values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        if (const plat::HRESULT hr = (source.*kDescriptorGetters[i])(&values[i]); plat::FAILED(hr)) return hr;
    std::optional<std::u16string> text;
    plat::ComPtr<IDescriptorMetaData> metaData;
    if (plat::SUCCEEDED(source.QueryInterface(IID_IDescriptorMetaData, metaData.outVoid()))) {
        plat::Bstr held;
        const plat::HRESULT hr = metaData->GetMetaDataXML(held.out());
        if (plat::FAILED(hr)) return hr;
        // A source without the metadata interface, or one whose getter succeeds with other than
        // S_OK, leaves this object's text unchanged.
        if (hr == plat::S_OK) text.emplace(held.view());
    }
    if (const plat::HRESULT hr = putFields(kFields, values); plat::FAILED(hr)) return hr;
    // Fields are stored before the text, so a failing setText leaves the new fields in place.
    return text ? setText(std::move(*text)) : plat::S_OK;
}

plat::HRESULT DescriptorAccess::SetMetaDataXML(plat::BSTR text) {
    try {
        return setText(std::u16string(plat::bstrView(text)));
    } catch (const std::bad_alloc&) {
        return plat::E_OUTOFMEMORY;
    }
}

}  // namespace membuffers
