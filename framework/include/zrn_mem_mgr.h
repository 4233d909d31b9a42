#pragma once
#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"

// Tells whoever writes the framework's named memory-mapped buffers which ones exist. Dual; nothing
// invokes it through IDispatch.
struct IZRNMemMgr : plat::IDispatch {
    // The buffer published as `strName` (its full published name) holds `lReqSize` bytes.
    virtual plat::HRESULT CreateMMFile(plat::BSTR strName, plat::LONG lReqSize) = 0;
    // The buffer published as `strName` is going away.
    virtual plat::HRESULT ReleaseMMFile(plat::BSTR strName) = 0;

  protected:
    ~IZRNMemMgr() = default;
};

inline constexpr plat::IID IID_IZRNMemMgr{
    0xDD4462D5, 0x8845, 0x4260, {0xAD, 0x64, 0x3F, 0x6F, 0x4D, 0x72, 0x67, 0x59}};

template <>
struct plat::InterfaceId<IZRNMemMgr> {
    static constexpr const IID& value = IID_IZRNMemMgr;
};
