#pragma once
#include "platform/base/export.h"
#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/bstr.h"
#include "platform/com/safe_array.h"

// VARIANT: a typed value in the platform's 64-bit layout (a 16-bit type, three reserved words, a 16-byte
// data part). It owns what it holds: a BSTR, one reference of an interface, an array.
namespace plat {

struct IUnknown;
struct IDispatch;

using VARIANT_BOOL = std::int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_UNKNOWN = 13;
inline constexpr VARTYPE VT_UI1 = 17;
inline constexpr VARTYPE VT_UI4 = 19;
inline constexpr VARTYPE VT_I8 = 20;
inline constexpr VARTYPE VT_ARRAY = 0x2000;

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONG lVal;
        BYTE bVal;
        VARIANT_BOOL boolVal;
        ULONG ulVal;
        LONGLONG llVal;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE dataPart[16];
    };
};
static_assert(sizeof(VARIANT) == 24);

// Sets VT_EMPTY; the data part is left as it is.
PLAT_API void VariantInit(VARIANT* value) noexcept;
// Frees what the value holds and sets VT_EMPTY. The data part of a scalar is not zeroed (callers read
// values written there under VT_EMPTY). DISP_E_BADVARTYPE for a type it does not know, and
// DISP_E_ARRAYISLOCKED for a locked array: the value is then left as it is.
PLAT_API HRESULT VariantClear(VARIANT* value) noexcept;
// Whether a value of type `vt` holds plain data in its data part (VT_EMPTY and the scalars), so that a
// callee may write a scalar there without losing a string, an interface or an array the value owned.
PLAT_API bool variantHoldsPlainData(VARTYPE vt) noexcept;
// Clears `target`, then makes it an independent copy of `source` (a new BSTR or array, one more reference).
PLAT_API HRESULT VariantCopy(VARIANT* target, const VARIANT* source) noexcept;

}  // namespace plat
