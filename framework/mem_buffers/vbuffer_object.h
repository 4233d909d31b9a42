#pragma once
#include <string>
#include <vector>
#include "framework/include/vbuffer.h"
#include "platform/base/mutex.h"
#include "platform/com/com_object.h"
#include "platform/kernel/handle.h"

namespace membuffers {

// `VBuffer` over a named file mapping of the prefix. Its views are unmapped by Unmap or, for those left,
// by the final release. Any thread.
class VBuffer final : public plat::Object<IVBuffer, IVBufferName> {
  public:
    VBuffer() = default;

    plat::HRESULT GetName(plat::BSTR* name) override;
    plat::HRESULT Open(plat::BSTR name) override;
    plat::HRESULT Create(plat::LONG size, plat::BSTR name) override;
    plat::HRESULT Map(plat::LONGLONG offset, plat::LONGLONG size, void** view) override;
    plat::HRESULT Unmap(void* view) override;
    plat::HRESULT GetSize(plat::LONGLONG* size) override;

  private:
    ~VBuffer() override;

    plat::Mutex mutex_;
    plat::UniqueHandle mapping_ PLAT_GUARDED_BY(mutex_);
    std::u16string name_ PLAT_GUARDED_BY(mutex_);
    std::vector<void*> views_ PLAT_GUARDED_BY(mutex_);
};

}  // namespace membuffers
