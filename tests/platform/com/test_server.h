#pragma once
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

// The test server module's one interface and classes, shared by the module and its tests.
struct ITestObject : plat::IUnknown {
    // The file name of the module copy that made the object.
    virtual plat::HRESULT ModulePath(plat::BSTR* path) = 0;

  protected:
    ~ITestObject() = default;
};

inline constexpr plat::IID IID_ITestObject{
    0x3C0A51E0, 0x7D2B, 0x4E61, {0x9A, 0x11, 0x20, 0x5F, 0x6B, 0x7C, 0x8D, 0x01}};
// Accepts aggregation; ProgIDs "KdxComTest.Object.1" and, through CurVer, "KdxComTest.Object".
inline constexpr plat::CLSID CLSID_TestObject{
    0x3C0A51E0, 0x7D2B, 0x4E61, {0x9A, 0x11, 0x20, 0x5F, 0x6B, 0x7C, 0x8D, 0x02}};
// Refuses aggregation.
inline constexpr plat::CLSID CLSID_TestRefusing{
    0x3C0A51E0, 0x7D2B, 0x4E61, {0x9A, 0x11, 0x20, 0x5F, 0x6B, 0x7C, 0x8D, 0x03}};

template <>
struct plat::InterfaceId<ITestObject> {
    static constexpr const IID& value = IID_ITestObject;
};
