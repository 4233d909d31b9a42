#pragma once
#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

// The framework's named shared-memory buffer. One object holds at most one mapping: Create makes a new
// one, Open attaches to an existing one by name. Objects are created by class id (ZRNMemBuffers.dll).
//
// Answers common to every method: E_POINTER for a null out pointer; E_UNEXPECTED when the call needs a
// mapping and the object holds none, or Create/Open when it already holds one. Any thread.
struct IVBuffer : plat::IUnknown {
    // The mapping's name as published (what Open takes in another process).
    virtual plat::HRESULT GetName(plat::BSTR* name) = 0;
    // Attaches to the mapping of exactly that name: HRESULT_FROM_WIN32(2) when nobody holds it, (5) when
    // another account does; E_INVALIDARG for an empty name.
    virtual plat::HRESULT Open(plat::BSTR name) = 0;
    // Makes a new mapping of `size` bytes (zero-filled), published as `name` + "." + the creator's process
    // id + "." + a counter, so that two creators of one name never share a buffer. E_INVALIDARG for a size
    // below 1 or an empty name.
    virtual plat::HRESULT Create(plat::LONG size, plat::BSTR name) = 0;
    // A writable view of `size` bytes from `offset`; E_INVALIDARG unless 0 <= offset, 1 <= size and the
    // range lies inside the mapping. The view stays valid until Unmap or the object's final release.
    virtual plat::HRESULT Map(plat::LONGLONG offset, plat::LONGLONG size, void** view) = 0;
    // Unmaps a view this object made; E_INVALIDARG for any other address.
    virtual plat::HRESULT Unmap(void* view) = 0;
    // The mapping's real size in bytes.
    virtual plat::HRESULT GetSize(plat::LONGLONG* size) = 0;

  protected:
    ~IVBuffer() = default;
};

// The buffer's name, the way a caller that holds only an unknown asks for it.
struct IVBufferName : plat::IUnknown {
    virtual plat::HRESULT GetName(plat::BSTR* name) = 0;

  protected:
    ~IVBufferName() = default;
};

inline constexpr plat::CLSID CLSID_VBuffer{
    0xC289EC9A, 0x8AE8, 0x4068, {0x8D, 0xF3, 0xD4, 0x5B, 0xE3, 0x83, 0xF8, 0xFD}};
inline constexpr plat::IID IID_IVBuffer{
    0x9CE93572, 0x5035, 0x42B7, {0x8C, 0xA1, 0x16, 0x78, 0x96, 0xCF, 0xF3, 0x95}};
inline constexpr plat::IID IID_IVBufferName{
    0x27A951DB, 0xDDA0, 0x4EC8, {0x9C, 0xA7, 0xB5, 0xA1, 0xD4, 0x44, 0x89, 0x7D}};

template <>
struct plat::InterfaceId<IVBuffer> {
    static constexpr const IID& value = IID_IVBuffer;
};
template <>
struct plat::InterfaceId<IVBufferName> {
    static constexpr const IID& value = IID_IVBufferName;
};
