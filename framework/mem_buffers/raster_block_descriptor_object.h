#pragma once
#include <optional>
#include <string>
#include "framework/mem_buffers/descriptor_access.h"
#include "platform/base/mutex.h"
#include "platform/com/com_object.h"

namespace membuffers {

// `RasterBlock Descriptor`: the 25 values (0 at first) and the metadata text in process memory. Any thread.
class RasterBlockDescriptor final : public plat::Object<DescriptorAccess, IDescriptorMetaData> {
  public:
    RasterBlockDescriptor() = default;

    plat::HRESULT GetMetaDataXML(plat::BSTR* text) override;

  private:
    ~RasterBlockDescriptor() override = default;

    plat::HRESULT readField(DescriptorField field, plat::LONG& value) override;
    plat::HRESULT putFields(std::span<const DescriptorField> fields,
                            std::span<const plat::LONG> values) override;
    plat::HRESULT setText(std::u16string text) override;

    plat::Mutex mutex_;
    DescriptorValues values_ PLAT_GUARDED_BY(mutex_){};
    std::optional<std::u16string> text_ PLAT_GUARDED_BY(mutex_);
};

// Answers the text held, as GetMetaDataXML does.
plat::HRESULT copyText(const std::optional<std::u16string>& text, plat::BSTR* out);

}  // namespace membuffers
