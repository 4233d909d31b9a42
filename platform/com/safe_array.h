#pragma once
#include "platform/base/export.h"
#include "platform/base/hresult.h"
#include "platform/base/types.h"

// SAFEARRAY: a counted array of fixed-size elements with bounds and a lock count, in the platform's layout.
// Every array comes from SafeArrayCreate or SafeArrayCreateVector (one block holds the descriptor and the
// elements) and goes with SafeArrayDestroy. Elements are plain data: bytes, 2-, 4- and 8-byte integers.
//
// An array remembers how many elements it was allocated with. Callers may change `cElements` of a bound
// (a caller shrinks it to the size a device reports); whatever the platform reads or copies stays within
// the allocation, and a count above it is refused with E_INVALIDARG. Any thread, one array per thread.
namespace plat {

using VARTYPE = std::uint16_t;

inline constexpr USHORT FADF_AUTO = 0x0001;
inline constexpr USHORT FADF_STATIC = 0x0002;
inline constexpr USHORT FADF_EMBEDDED = 0x0004;
inline constexpr USHORT FADF_FIXEDSIZE = 0x0010;

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

// The bounds follow the descriptor, last dimension first: rgsabound[0] is dimension cDims.
struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};

// `bounds` lists dimension 1 first. Element types VT_UI1, VT_BOOL, VT_I4, VT_UI4 and VT_I8; elements start
// zeroed. Null for another type, no dimensions, null bounds or a size that does not fit in memory.
PLAT_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* bounds);
PLAT_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// S_OK for null; DISP_E_ARRAYISLOCKED while the array is accessed (it stays); E_INVALIDARG for a pointer
// that is no live array (nothing is freed).
PLAT_API HRESULT SafeArrayDestroy(SAFEARRAY* array);
// A fresh array with the same shape and elements; E_INVALIDARG when a count exceeds the allocation.
PLAT_API HRESULT SafeArrayCopy(const SAFEARRAY* array, SAFEARRAY** copy);
// Locks the array and gives its elements; every access ends with SafeArrayUnaccessData.
PLAT_API HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
// E_UNEXPECTED when the array is not locked.
PLAT_API HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
PLAT_API UINT SafeArrayGetDim(const SAFEARRAY* array);       // 0 for null
PLAT_API UINT SafeArrayGetElemsize(const SAFEARRAY* array);  // 0 for null
// `dimension` counts from 1; DISP_E_BADINDEX outside the array's dimensions.
PLAT_API HRESULT SafeArrayGetLBound(const SAFEARRAY* array, UINT dimension, LONG* bound);
PLAT_API HRESULT SafeArrayGetUBound(const SAFEARRAY* array, UINT dimension, LONG* bound);

// The elements the array's bounds describe now, checked against the allocation (E_INVALIDARG above it):
// what a copy or a marshalling step may read.
PLAT_API HRESULT safeArrayElementCount(const SAFEARRAY* array, ULONG* count);
// Whether `array` is an array of this process that has not been destroyed. Nothing is read through it.
PLAT_API bool safeArrayIsLive(const SAFEARRAY* array);
// The elements the array was allocated with.
PLAT_API ULONG safeArrayCapacity(const SAFEARRAY* array);

}  // namespace plat
