#pragma once
#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

// IDispatch, the base of the suite's dual interfaces. No type libraries are built and nothing invokes
// through it, so its body answers "no type information" and derived interfaces need not implement it.
namespace plat {

using DISPID = LONG;
using LCID = DWORD;
struct ITypeInfo;
struct DISPPARAMS;
struct EXCEPINFO;

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(UINT* count) {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    virtual HRESULT GetTypeInfo(UINT /*index*/, LCID /*locale*/, ITypeInfo** info) {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    virtual HRESULT GetIDsOfNames(const IID& /*reserved*/, char16_t** /*names*/, UINT /*count*/,
                                  LCID /*locale*/, DISPID* /*ids*/) {
        return E_NOTIMPL;
    }
    virtual HRESULT Invoke(DISPID /*member*/, const IID& /*reserved*/, LCID /*locale*/, WORD /*flags*/,
                           DISPPARAMS* /*parameters*/, VARIANT* /*result*/, EXCEPINFO* /*exception*/,
                           UINT* /*argumentError*/) {
        return E_NOTIMPL;
    }

  protected:
    ~IDispatch() = default;
};

inline constexpr IID IID_IDispatch{
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

template <>
struct InterfaceId<IDispatch> {
    static constexpr const IID& value = IID_IDispatch;
};

}  // namespace plat
