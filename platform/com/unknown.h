#pragma once
#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/guid.h"

// The two interfaces every COM object and class object answer, with their well-known ids. Objects are
// reference-counted: AddRef and Release return the new count, and the last Release destroys the object.
namespace plat {

struct IUnknown {
    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    ~IUnknown() = default;  // destroyed through Release only
};

// Makes the objects of one class.
struct IClassFactory : IUnknown {
    // CLASS_E_NOAGGREGATION when `outer` is given and the class cannot be aggregated.
    virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

  protected:
    ~IClassFactory() = default;
};

inline constexpr IID IID_IUnknown{
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IClassFactory{
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The id an interface answers to, declared beside each interface the object base implements:
//   template <> struct InterfaceId<IFoo> { static constexpr const IID& value = IID_IFoo; };
template <class Interface>
struct InterfaceId;

template <>
struct InterfaceId<IUnknown> {
    static constexpr const IID& value = IID_IUnknown;
};
template <>
struct InterfaceId<IClassFactory> {
    static constexpr const IID& value = IID_IClassFactory;
};

}  // namespace plat
