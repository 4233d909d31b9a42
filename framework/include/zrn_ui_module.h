#pragma once
#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"

// Names the settings-panel plug-in that belongs to a module. Dual; nothing invokes it through IDispatch.
struct IZRNUIModule : plat::IDispatch {
    // A new BSTR with the full path of the panel plug-in, owned by the caller.
    virtual plat::HRESULT DLLPath(plat::BSTR* strDLLPath) = 0;

  protected:
    ~IZRNUIModule() = default;
};

inline constexpr plat::IID IID_IZRNUIModule{
    0x2A03A99C, 0xC197, 0x40AF, {0x8B, 0x87, 0x78, 0xF3, 0x08, 0xE5, 0x6C, 0xED}};

template <>
struct plat::InterfaceId<IZRNUIModule> {
    static constexpr const IID& value = IID_IZRNUIModule;
};
