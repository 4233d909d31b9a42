#pragma once
#include <array>
#include <atomic>
#include <string>
#include "hal/contract/izrnhal.h"
#include "platform/base/hresult.h"
#include "platform/base/mutex.h"
#include "platform/base/types.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "support/logging_mixin.h"

struct ICancelStatus;
struct IRasterBlockDescriptor;
struct IRasterBlocks;
struct IVBuffer;
struct IZRNMemMgr;

// The in-process side of the scanner: it answers the service-class listing itself, creates the
// service's class when the client opens the scanner, and relays IZRNHAL calls to it under its own
// routing rules. It is also the pipeline's source module and the buffer relay (the second file).
//
// Threads: the client opens the scanner (code 14) before it calls the object from a second thread;
// after that any thread. Only the lock and unlock calls take the object's critical section.
class CZRNHALScannerInProc : public LoggingMixin {
  public:
    CZRNHALScannerInProc(std::u16string_view model, const std::array<std::u16string, 10>& halClassIds,
                         std::u16string_view ownModule, std::u16string_view panelModule);
    // Releases the service object without unlocking or closing: a client that drops the object while
    // locked leaves the clean-up to the service's sweep for dead clients.
    ~CZRNHALScannerInProc() override;
    CZRNHALScannerInProc(const CZRNHALScannerInProc&) = delete;
    CZRNHALScannerInProc& operator=(const CZRNHALScannerInProc&) = delete;

    // Null here; the COM class answers its own IZRNMemMgr (no reference added).
    virtual IZRNMemMgr* GetMemMgr();
    virtual plat::HRESULT raw_LockScanner(plat::LONG lPID, plat::LONG* lpStatus, plat::DWORD dwTimeout)
        PLAT_EXCLUDES(m_lockCalls);
    virtual plat::HRESULT raw_UnlockScanner(plat::LONG* lpStatus) PLAT_EXCLUDES(m_lockCalls);
    virtual plat::HRESULT raw_Read(plat::BSTR strMMRasterName, plat::BSTR strMMMetaData,
                                   plat::LONG lSessionBoundary);
    virtual plat::HRESULT raw_Control(plat::LONG lCC, plat::BSTR strXMLIn, plat::BSTR* pstrXMLOut,
                                      plat::VARIANT* pvBufIn, plat::VARIANT* pvBufOut);
    virtual plat::HRESULT Configure(plat::IUnknown* pipeline, plat::IUnknown* modPrecursor,
                                    plat::IUnknown* modSuccessor, plat::IUnknown* cancelStatus,
                                    plat::BSTR strSettings);
    virtual plat::HRESULT Produce(plat::IUnknown* plData);
    virtual plat::HRESULT CreateMMFile(plat::BSTR strName, plat::LONG lReqSize);
    virtual plat::HRESULT ReleaseMMFile(plat::BSTR strName);
    virtual plat::HRESULT raw_DLLPath(plat::BSTR* strDLLPath);

    // Sends a control code through the object's own routing, with no output wanted.
    plat::HRESULT SendHALControl(plat::LONG lControlCode, plat::BSTR strXMLIn);

    // The answer of control code 0: the ten service classes, each between 31 blanks. Null when it cannot
    // be allocated.
    plat::BSTR HALIDList() const;

  private:
    plat::HRESULT OpenScanner(plat::LONG lCC, plat::BSTR strXMLIn, plat::BSTR* pstrXMLOut,
                              plat::VARIANT* pvBufIn, plat::VARIANT* pvBufOut);
    plat::HRESULT Relay(plat::IZRNHAL* hal, plat::LONG lCC, plat::BSTR strXMLIn, plat::BSTR* pstrXMLOut,
                        plat::VARIANT* pvBufIn, plat::VARIANT* pvBufOut);
    plat::HRESULT SendProcessId(plat::IZRNHAL* hal);
    plat::HRESULT ProduceFrom(plat::IUnknown* plData);
    plat::HRESULT CopyMetaData(IRasterBlocks& blocks, IRasterBlockDescriptor* descriptor);
    void HoldCancelStatus(plat::IUnknown* cancelStatus);

    const std::u16string m_strModel;
    const std::array<std::u16string, 10> m_strHALClassIds;
    const std::u16string m_strOwnModule;
    const std::u16string m_strPanelModule;
    // Set under m_lockCalls with the service's answer; read without it by the calls that need the lock.
    std::atomic<bool> m_bLocked{false};
    // Bound once by code 14 and kept for the object's life; published for the threads that come after.
    std::atomic<plat::IZRNHAL*> m_pHAL{nullptr};
    IVBuffer* m_pMetaBuffer = nullptr;         // Configure and Produce run on the pipeline's thread
    ICancelStatus* m_pCancelStatus = nullptr;  // likewise
    // One lock or unlock call to the service at a time (not recursive, like the HAL's locks).
    plat::Mutex m_lockCalls;
};
