/*
 * Keeps a descriptor's values and metadata text in process memory, with every access taken under
 * one mutex; copyText is shared with RasterBlocks, so both answer GetMetaDataXML the same way.
 */
#include "framework/mem_buffers/raster_block_descriptor_object.h"

namespace membuffers {

plat::HRESULT copyText(const std::optional<std::u16string>& text, plat::BSTR* out) {
    if (!out) return plat::E_POINTER;
    *out = nullptr;
    // When no text has been set, the answer is S_FALSE with a null string rather than an empty
    // one.
    if (!text) return plat::S_FALSE;
    *out = plat::SysAllocStringLen(text->data(), static_cast<plat::UINT>(text->size()));
    return *out ? plat::S_OK : plat::E_OUTOFMEMORY;
}

plat::HRESULT RasterBlockDescriptor::GetMetaDataXML(plat::BSTR* text) {
    plat::MutexLock lock(mutex_);
    return copyText(text_, text);
}

plat::HRESULT RasterBlockDescriptor::readField(DescriptorField field, plat::LONG& value) {
    plat::MutexLock lock(mutex_);
    value = values_[static_cast<std::size_t>(field)];
    return plat::S_OK;
}

plat::HRESULT RasterBlockDescriptor::putFields(std::span<const DescriptorField> fields,
                                               std::span<const plat::LONG> values) {
    plat::MutexLock lock(mutex_);
    // Pairs are written up to the shorter of the two spans, so extra fields or extra values are
    // ignored.
    for (std::size_t i = 0; i < fields.size() && i < values.size(); ++i)
        values_[static_cast<std::size_t>(fields[i])] = values[i];
    return plat::S_OK;
}

plat::HRESULT RasterBlockDescriptor::setText(std::u16string text) {
    plat::MutexLock lock(mutex_);
    text_ = std::move(text);
    return plat::S_OK;
}

}  // namespace membuffers
