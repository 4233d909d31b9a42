#pragma once
#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "qz4hal/qz4hal_types.h"

// The scan-and-send module's public interface, as the application that loads QZKDX.dll sees it: the type
// library KDXQZ4HALLib ("KDXQZ4HAL 1.0 Type Library") with the class Scanner_KDX and the interface
// IHardwareInterface. The records and enumerations are those of qz4hal_types.h.

namespace plat {
struct IPicture;
}

// "IHardwareInterface Interface": on IUnknown directly (not dual), so the operations below take slots 3
// to 19 in this order. Every operation that writes through an out-pointer answers E_POINTER, writing
// nothing, when that pointer is null. The application's thread only (apartment model).
struct IHardwareInterface : plat::IUnknown {
    virtual plat::HRESULT get_HasISISSupport(plat::LONG* pVal) = 0;                        // 3
    virtual plat::HRESULT get_FriendlyName(plat::BSTR* pVal) = 0;                          // 4
    virtual plat::HRESULT get_ISISDriverName(plat::BSTR* pVal) = 0;                        // 5
    virtual plat::HRESULT IsInstalled(plat::LONG* Status) = 0;                             // 6
    virtual plat::HRESULT get_EventCount(std::int16_t* pVal) = 0;                          // 7
    virtual plat::HRESULT get_EventNames(plat::BSTR* pVal) = 0;                            // 8
    virtual plat::HRESULT get_SupportedResolutions(plat::BSTR* pVal) = 0;                  // 9
    virtual plat::HRESULT GetPresentation(plat::ULONG index, plat::IPicture** picon) = 0;  // 10
    virtual plat::HRESULT GetInterface(plat::GUID* pVal) = 0;                              // 11
    // A new block from the task allocator; the caller frees it with CoTaskMemFree.
    virtual plat::HRESULT GetDefaults(_QZSCANINFO** pVal) = 0;                                         // 12
    virtual plat::HRESULT ScanCommand(_QZSCANCOMMAND cmd, _QZSCANINFO* pinfo, _QZSTATUS* Status) = 0;  // 13
    virtual plat::HRESULT Scan(_QZSCANCOMMAND cmd, _QZSCANINFO* pinfo, plat::LONG size, plat::BYTE* pBuf,
                               plat::LONG* written) = 0;                              // 14
    virtual plat::HRESULT GetLastError(plat::LONG* error, plat::BSTR* errormsg) = 0;  // 15
    // "HasMultiFunctionButton"
    virtual plat::HRESULT get_HasMFButton(plat::LONG* pVal) = 0;         // 16
    virtual plat::HRESULT get_SupportedImageCaps(plat::BSTR* pVal) = 0;  // 17
    virtual plat::HRESULT get_ShortName(plat::BSTR* pVal) = 0;           // 18
    virtual plat::HRESULT GetDevicePoperties(plat::GUID* guid) = 0;      // 19

  protected:
    ~IHardwareInterface() = default;
};

inline constexpr plat::IID IID_IHardwareInterface{
    0x09B12B6B, 0xED59, 0x40BE, {0xA5, 0x5E, 0x4F, 0xFC, 0xDD, 0x29, 0x19, 0x7F}};
// "Scanner_KDX Class"
inline constexpr plat::CLSID CLSID_Scanner_KDX{
    0x55C04371, 0x8CF1, 0x4E73, {0x84, 0xB0, 0x6F, 0x59, 0x7A, 0x60, 0xD3, 0x23}};
// KDXQZ4HALLib, version 1.0.
inline constexpr plat::GUID LIBID_KDXQZ4HALLib{
    0xBDA1C4E1, 0x0992, 0x48F8, {0xAF, 0xD0, 0xC9, 0x99, 0xA8, 0x1F, 0x39, 0xBD}};
// The component category the application finds its hardware modules by.
inline constexpr plat::GUID CATID_QZ4Module{
    0x7E8EE208, 0x5384, 0x4BCF, {0x8D, 0xA0, 0x5F, 0x4E, 0xCA, 0x43, 0xD2, 0xA0}};

template <>
struct plat::InterfaceId<IHardwareInterface> {
    static constexpr const IID& value = IID_IHardwareInterface;
};
