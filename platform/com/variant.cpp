/*
 * Manages what a VARIANT owns, for a small set of types: scalars, arrays of scalars, BSTRs and
 * interface pointers. VariantClear frees or releases the owned value and resets the type to
 * VT_EMPTY. VariantCopy clears the target, deep-copies arrays and strings, and adds a reference to
 * interfaces. Any other type is refused with DISP_E_BADVARTYPE before anything changes.
 */
#include "platform/com/variant.h"

#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"

namespace plat {
namespace {

bool isScalar(VARTYPE vt) {
    switch (vt) {
        case VT_EMPTY:
        case VT_I4:
        case VT_BOOL:
        case VT_UI1:
        case VT_UI4:
        case VT_I8:
            return true;
        default:
            return false;
    }
}

// Arrays hold plain elements only, so destroying one releases nothing inside it.
bool isArray(VARTYPE vt) {
    // VT_ARRAY alone would be an array with no element type, and it is refused.
    return (vt & VT_ARRAY) && vt != VT_ARRAY && isScalar(vt & ~VT_ARRAY);
}

bool isKnown(VARTYPE vt) {
    return isScalar(vt) || isArray(vt) || vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH;
}

}  // namespace

bool variantHoldsPlainData(VARTYPE vt) noexcept {
    return isScalar(vt);
}

void VariantInit(VARIANT* value) noexcept {
    if (value) value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value) noexcept {
    if (!value) return E_INVALIDARG;
    if (!isKnown(value->vt)) return DISP_E_BADVARTYPE;
    if (isArray(value->vt)) {
        if (const HRESULT hr = SafeArrayDestroy(value->parray); FAILED(hr)) return hr;
    } else if (value->vt == VT_BSTR) {
        SysFreeString(value->bstrVal);
    } else if (value->vt == VT_UNKNOWN) {
        if (value->punkVal) value->punkVal->Release();
    } else if (value->vt == VT_DISPATCH) {
        if (value->pdispVal) value->pdispVal->Release();
    }
    value->vt = VT_EMPTY;
    return S_OK;
}

HRESULT VariantCopy(VARIANT* target, const VARIANT* source) noexcept {
    if (!target || !source) return E_INVALIDARG;
    // Copying onto itself would clear the source before reading it, so it returns early.
    if (target == source) return S_OK;
    if (!isKnown(source->vt)) return DISP_E_BADVARTYPE;
    // The target is cleared first, so if the copy below fails the target is left VT_EMPTY.
    if (const HRESULT hr = VariantClear(target); FAILED(hr)) return hr;
    VARIANT copy = *source;
    if (isArray(source->vt) && source->parray) {
        if (const HRESULT hr = SafeArrayCopy(source->parray, &copy.parray); FAILED(hr)) return hr;
    } else if (source->vt == VT_BSTR && source->bstrVal) {
        // Copying by byte length keeps embedded nulls and odd byte counts.
        copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(source->bstrVal),
                                             SysStringByteLen(source->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if (source->vt == VT_UNKNOWN && source->punkVal) {
        // The source and the target now share the interface, each holding its own reference.
        source->punkVal->AddRef();
    } else if (source->vt == VT_DISPATCH && source->pdispVal) {
        source->pdispVal->AddRef();
    }
    *target = copy;
    return S_OK;
}

}  // namespace plat
