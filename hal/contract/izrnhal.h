#pragma once
#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

// The HAL scanner object's interface: the one interface that crosses processes (the service serves it,
// the in-process module, the panel and the tools call it). Each method's HRESULT reaches the caller as
// the object answered it, positive codes included.
namespace plat {

struct IZRNHAL : IDispatch {
    virtual HRESULT LockScanner(LONG lPID, LONG* lpStatus, DWORD dwTimeout) = 0;
    virtual HRESULT UnlockScanner(LONG* lpStatus) = 0;
    virtual HRESULT Control(LONG lCC, BSTR strXMLIn, BSTR* pstrXMLOut, VARIANT* pvBufIn,
                            VARIANT* pvBufOut) = 0;
    virtual HRESULT Read(BSTR strMMRasterName, BSTR strMMMetaData, LONG lSessionBoundary) = 0;

  protected:
    ~IZRNHAL() = default;
};

inline constexpr IID IID_IZRNHAL{
    0x7844D642, 0x12BB, 0x435B, {0xB1, 0x10, 0x63, 0x6E, 0xBA, 0x93, 0xD7, 0x06}};

template <>
struct InterfaceId<IZRNHAL> {
    static constexpr const IID& value = IID_IZRNHAL;
};

}  // namespace plat
