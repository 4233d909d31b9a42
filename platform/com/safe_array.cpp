// Design note: one malloc'ed block holds, in order, a hidden header with the element count the array was
// allocated with, the descriptor with its bounds, and the elements. Destroying frees the block whatever
// the caller did to `pvData` or the bounds, and every count the platform reads is checked against the
// header, so a changed `cElements` can never take a read or a copy beyond the elements.
//
// The process keeps the set of its live arrays, so a pointer that is not one of them (a VARIANT whose data
// part a callee overwrote, an array already destroyed) is refused before anything is read or freed
// through it.
#include "platform/com/safe_array.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_set>
#include "platform/base/mutex.h"
#include "platform/com/variant.h"

namespace plat {
namespace {

struct alignas(16) Header {
    std::size_t capacity;  // elements allocated
};

constexpr std::size_t roundUp(std::size_t n) {
    return (n + 15) & ~std::size_t{15};
}

std::size_t descriptorSize(UINT dims) {
    return roundUp(sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND));
}

Header* headerOf(const SAFEARRAY* array) {
    return reinterpret_cast<Header*>(reinterpret_cast<char*>(const_cast<SAFEARRAY*>(array)) - sizeof(Header));
}

ULONG elementSize(VARTYPE vt) {
    switch (vt) {
        case VT_UI1:
            return 1;
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
            return 4;
        case VT_I8:
            return 8;
        default:
            return 0;
    }
}

// The product of the counts, or nothing when it overflows `limit`.
bool countElements(const SAFEARRAYBOUND* bounds, UINT dims, std::size_t limit, std::size_t& count) {
    count = 1;
    for (UINT d = 0; d < dims; ++d) {
        const std::size_t n = bounds[d].cElements;
        if (n && count > limit / n) return false;
        count *= n;
    }
    return count <= limit;
}

SAFEARRAY* allocate(UINT dims, ULONG cbElements, const SAFEARRAYBOUND* boundsFirstDimFirst) {
    std::size_t count = 0;
    const std::size_t limit = (std::numeric_limits<std::size_t>::max() / 2) / cbElements;
    if (!countElements(boundsFirstDimFirst, dims, limit, count)) return nullptr;
    const std::size_t prefix = sizeof(Header) + descriptorSize(dims);
    auto* block = static_cast<char*>(std::calloc(1, prefix + count * cbElements));
    if (!block) return nullptr;
    reinterpret_cast<Header*>(block)->capacity = count;
    auto* array = reinterpret_cast<SAFEARRAY*>(block + sizeof(Header));
    array->cDims = static_cast<USHORT>(dims);
    array->cbElements = cbElements;
    array->pvData = block + prefix;
    for (UINT d = 0; d < dims; ++d)
        array->rgsabound[dims - 1 - d] = boundsFirstDimFirst[d];
    return array;
}

struct LiveArrays {
    Mutex mutex;
    std::unordered_set<const SAFEARRAY*> arrays PLAT_GUARDED_BY(mutex);
};

// Never destroyed: arrays may be freed during static destruction.
LiveArrays& liveArrays() {
    static auto* live = new LiveArrays;
    return *live;
}

// The array, remembered as live; null stays null.
SAFEARRAY* remember(SAFEARRAY* array) {
    if (!array) return nullptr;
    LiveArrays& live = liveArrays();
    try {
        MutexLock lock(live.mutex);
        live.arrays.insert(array);
    } catch (const std::bad_alloc&) {
        std::free(headerOf(array));
        return nullptr;
    }
    return array;
}

const SAFEARRAYBOUND* boundOf(const SAFEARRAY* array, UINT dimension) {
    if (!array || dimension < 1 || dimension > array->cDims) return nullptr;
    return &array->rgsabound[array->cDims - dimension];
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* bounds) {
    const ULONG size = elementSize(vt);
    if (!size || !bounds || cDims == 0 || cDims > std::numeric_limits<USHORT>::max()) return nullptr;
    return remember(allocate(cDims, size, bounds));
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    const SAFEARRAYBOUND bound{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (!array) return S_OK;
    LiveArrays& live = liveArrays();
    {
        MutexLock lock(live.mutex);
        const auto found = live.arrays.find(array);
        if (found == live.arrays.end()) return E_INVALIDARG;
        if (array->cLocks) return DISP_E_ARRAYISLOCKED;
        live.arrays.erase(found);
    }
    std::free(headerOf(array));
    return S_OK;
}

bool safeArrayIsLive(const SAFEARRAY* array) {
    if (!array) return false;
    LiveArrays& live = liveArrays();
    MutexLock lock(live.mutex);
    return live.arrays.contains(array);
}

HRESULT safeArrayElementCount(const SAFEARRAY* array, ULONG* count) {
    if (!array || !count) return E_INVALIDARG;
    std::size_t n = 0;
    // The stored bounds are in reverse order; the product does not care.
    if (!countElements(array->rgsabound, array->cDims, headerOf(array)->capacity, n)) return E_INVALIDARG;
    *count = static_cast<ULONG>(n);
    return S_OK;
}

ULONG safeArrayCapacity(const SAFEARRAY* array) {
    return array ? static_cast<ULONG>(headerOf(array)->capacity) : 0;
}

HRESULT SafeArrayCopy(const SAFEARRAY* array, SAFEARRAY** copy) {
    if (!copy) return E_INVALIDARG;
    *copy = nullptr;
    ULONG count = 0;
    if (const HRESULT hr = safeArrayElementCount(array, &count); FAILED(hr)) return hr;
    SAFEARRAY* fresh = remember(allocate(array->cDims, array->cbElements, array->rgsabound));
    if (!fresh) return E_OUTOFMEMORY;
    // allocate() reversed the bounds it was given, which were already stored last dimension first.
    std::memcpy(fresh->rgsabound, array->rgsabound, array->cDims * sizeof(SAFEARRAYBOUND));
    fresh->fFeatures = array->fFeatures & FADF_FIXEDSIZE;
    std::memcpy(fresh->pvData, array->pvData, std::size_t{count} * array->cbElements);
    *copy = fresh;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (!array || !data) return E_INVALIDARG;
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
    if (!array) return E_INVALIDARG;
    if (array->cLocks == 0) return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

UINT SafeArrayGetDim(const SAFEARRAY* array) {
    return array ? array->cDims : 0;
}

UINT SafeArrayGetElemsize(const SAFEARRAY* array) {
    return array ? array->cbElements : 0;
}

HRESULT SafeArrayGetLBound(const SAFEARRAY* array, UINT dimension, LONG* bound) {
    if (!array || !bound) return E_INVALIDARG;
    const SAFEARRAYBOUND* b = boundOf(array, dimension);
    if (!b) return DISP_E_BADINDEX;
    *bound = b->lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(const SAFEARRAY* array, UINT dimension, LONG* bound) {
    if (!array || !bound) return E_INVALIDARG;
    const SAFEARRAYBOUND* b = boundOf(array, dimension);
    if (!b) return DISP_E_BADINDEX;
    if (b->cElements > headerOf(array)->capacity) return E_INVALIDARG;
    *bound = static_cast<LONG>(static_cast<LONGLONG>(b->lLbound) + b->cElements - 1);
    return S_OK;
}

}  // namespace plat
