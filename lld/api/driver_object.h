#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include "support/suite_types.h"

// What the exports need of a driver object: the calls `Control` and `Read` make on the object an open
// created. The driver library supplies CreateDriverObject for its own class; tests supply a stub, so the
// export layer is the same code in both.
class LLDDeviceObject {
  public:
    virtual ~LLDDeviceObject() = default;

    virtual DWORD OpenScanner() = 0;
    virtual DWORD CloseScanner() = 0;
    virtual DWORD DoControlCode(DWORD dwControlCode, const char16_t* strIn, BSTR* pstrOut, void* pIn,
                                std::size_t stSizeIn, void* pOut, std::size_t* pstOutBuffSize) = 0;
    virtual DWORD Read(BYTE* pbyBufferOut, std::size_t* pstActualSizeOut, BSTR* pstrMetaOut,
                       DWORD* pdwBoundary) = 0;
    // The device text for a result code (the object's own error texts).
    virtual std::u16string GetLastErrorString(DWORD code) = 0;
};

// A new, not yet opened, driver object for the device interface path. Defined once per module.
std::unique_ptr<LLDDeviceObject> CreateDriverObject(std::u16string_view devicePath);
