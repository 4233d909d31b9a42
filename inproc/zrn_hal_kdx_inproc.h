#pragma once
#include "framework/include/zrn_mem_mgr.h"
#include "framework/include/zrn_module.h"
#include "framework/include/zrn_ui_module.h"
#include "hal/contract/izrnhal.h"
#include "inproc/zrn_hal_scanner_inproc.h"
#include "platform/com/com_object.h"

// The class id of ZRNHALKDXInProc, the value the device key holds in INPROC_CLSID.
inline constexpr plat::CLSID CLSID_ZRNHALKDXInProc{
    0x8F2CE1EB, 0xEC4E, 0x493F, {0x9B, 0x51, 0x37, 0x36, 0xF7, 0x43, 0xE2, 0xDD}};

// The COM class ZRNHALKDXInProc: the client's single entry to the scanner, as IZRNHAL, the pipeline's
// source module, its buffer relay and its UI module. Each interface method and the scanner's virtual
// operation of the same name end in one body, so a call through either reaches the same code. Plain or
// aggregated; reference counted for use from any thread.
class CZRNHALKDXInProc final : public plat::Object<plat::IZRNHAL, IZRNMemMgr, IZRNUIModule, IZRNModule>,
                               public CZRNHALScannerInProc {
  public:
    static constexpr plat::Aggregation kAggregation = plat::Aggregation::Accepted;

    explicit CZRNHALKDXInProc(plat::IUnknown* outer);

    IZRNMemMgr* GetMemMgr() override { return this; }

    // IZRNHAL
    plat::HRESULT LockScanner(plat::LONG lPID, plat::LONG* lpStatus, plat::DWORD dwTimeout) override {
        return raw_LockScanner(lPID, lpStatus, dwTimeout);
    }
    plat::HRESULT UnlockScanner(plat::LONG* lpStatus) override { return raw_UnlockScanner(lpStatus); }
    // IZRNHAL and IZRNModule
    plat::HRESULT Control(plat::LONG lCC, plat::BSTR strXMLIn, plat::BSTR* pstrXMLOut, plat::VARIANT* pvBufIn,
                          plat::VARIANT* pvBufOut) override {
        return raw_Control(lCC, strXMLIn, pstrXMLOut, pvBufIn, pvBufOut);
    }
    plat::HRESULT Read(plat::BSTR strMMRasterName, plat::BSTR strMMMetaData,
                       plat::LONG lSessionBoundary) override {
        return raw_Read(strMMRasterName, strMMMetaData, lSessionBoundary);
    }
    // IZRNUIModule
    plat::HRESULT DLLPath(plat::BSTR* strDLLPath) override { return raw_DLLPath(strDLLPath); }

    // The scanner's operations, which the interface methods above reach through the virtual table.
    plat::HRESULT raw_LockScanner(plat::LONG lPID, plat::LONG* lpStatus, plat::DWORD dwTimeout) override {
        return CZRNHALScannerInProc::raw_LockScanner(lPID, lpStatus, dwTimeout);
    }
    plat::HRESULT raw_UnlockScanner(plat::LONG* lpStatus) override {
        return CZRNHALScannerInProc::raw_UnlockScanner(lpStatus);
    }
    plat::HRESULT raw_Read(plat::BSTR strMMRasterName, plat::BSTR strMMMetaData,
                           plat::LONG lSessionBoundary) override {
        return CZRNHALScannerInProc::raw_Read(strMMRasterName, strMMMetaData, lSessionBoundary);
    }
    plat::HRESULT raw_Control(plat::LONG lCC, plat::BSTR strXMLIn, plat::BSTR* pstrXMLOut,
                              plat::VARIANT* pvBufIn, plat::VARIANT* pvBufOut) override {
        return CZRNHALScannerInProc::raw_Control(lCC, strXMLIn, pstrXMLOut, pvBufIn, pvBufOut);
    }
    plat::HRESULT raw_DLLPath(plat::BSTR* strDLLPath) override {
        return CZRNHALScannerInProc::raw_DLLPath(strDLLPath);
    }
    // IZRNModule and IZRNMemMgr share their names with the scanner's operations: one override each.
    plat::HRESULT Configure(plat::IUnknown* pipeline, plat::IUnknown* modPrecursor,
                            plat::IUnknown* modSuccessor, plat::IUnknown* cancelStatus,
                            plat::BSTR strSettings) override {
        return CZRNHALScannerInProc::Configure(pipeline, modPrecursor, modSuccessor, cancelStatus,
                                               strSettings);
    }
    plat::HRESULT Produce(plat::IUnknown* plData) override { return CZRNHALScannerInProc::Produce(plData); }
    plat::HRESULT CreateMMFile(plat::BSTR strName, plat::LONG lReqSize) override {
        return CZRNHALScannerInProc::CreateMMFile(strName, lReqSize);
    }
    plat::HRESULT ReleaseMMFile(plat::BSTR strName) override {
        return CZRNHALScannerInProc::ReleaseMMFile(strName);
    }

  protected:
    // IDispatch is the IZRNHAL part's.
    plat::IUnknown* otherInterface(const plat::IID& iid) override {
        return iid == plat::IID_IDispatch ? static_cast<plat::IDispatch*>(static_cast<plat::IZRNHAL*>(this))
                                          : nullptr;
    }
};
