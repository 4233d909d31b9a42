#pragma once
#include <cstddef>
#include "platform/base/types.h"
#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/variant.h"

class IHALScannerParent;

// One scanner object of the HAL service: the driver connection and driver lock held for one client
// process. The IZRNHAL methods of a service class forward here.
class IZRNHALScannerBase {
  public:
    virtual ~IZRNHALScannerBase() = default;

    virtual plat::HRESULT raw_LockScanner(plat::LONG lPID, plat::LONG* lpStatus, plat::DWORD dwTimeout) = 0;
    virtual plat::HRESULT raw_UnlockScanner(plat::LONG* lpStatus) = 0;
    virtual plat::HRESULT raw_Control(plat::LONG lCC, plat::BSTR strXMLIn, plat::BSTR* pstrXMLOut,
                                      plat::VARIANT* pvBufIn, plat::VARIANT* pvBufOut) = 0;
    virtual plat::HRESULT raw_Read(plat::BSTR strMMRasterName, plat::BSTR strMMMetaData,
                                   plat::LONG lSessionBoundary) = 0;
    virtual plat::HRESULT SessionStateChanged(plat::DWORD dwEvent) = 0;
    // The body of the scanner thread, run by that thread only.
    virtual void ScannerThread() = 0;
    virtual plat::HRESULT CreateInConsoleSession(const plat::CLSID& clsid, const plat::IID& iid,
                                                 void** ppv) = 0;
    virtual bool NeedsFirmwareUpdate() = 0;
    virtual plat::LONG GetProcessId() = 0;
    virtual plat::DWORD GetSessionId() = 0;
    virtual IHALScannerParent* GetParent() = 0;
    virtual bool NeedsCalibration() = 0;
    virtual void SetButtonPolling(plat::BYTE bPolling) = 0;
    virtual void DeviceEvent(plat::DWORD dwEvent, const char16_t* strDeviceName) = 0;
    virtual bool OpenScanner() = 0;
    virtual void CloseScanner() = 0;
    virtual plat::DWORD GetDisableButtons(const char16_t* strModel) = 0;
    virtual plat::BOOL ReadBlock(void* hDevice, plat::BYTE* pbyBuffer, std::size_t* pstSize,
                                 plat::BSTR* pstrMetaData, plat::DWORD* pdwBoundary) = 0;
    virtual void UpdateCounters(void* hDevice) = 0;
};
