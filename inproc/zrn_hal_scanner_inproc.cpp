/*
 * Puts the in-process scanner object between the client and an out-of-process HAL service.
 * raw_Control answers the service-class listing itself, binds a service when the open code
 * arrives, and relays the other codes; lock, unlock and read go straight to the bound service. The
 * service pointer lives in m_pHAL, which OpenScanner sets once through a compare-and-exchange and
 * every later call reads, so no call reaches a service before the open. m_bLocked is shared by the
 * lock, unlock and read calls, and raw_Read refuses to work until a lock call has set it.
 * SendHALControl lets other members push a code through the same routing and frees whatever output
 * comes back.
 */
#include "inproc/zrn_hal_scanner_inproc.h"

#include <memory>
#include <new>
#include "framework/include/cancel_status.h"
#include "framework/include/vbuffer.h"
#include "hal/contract/hal_definitions.h"
#include "lld/contract/read_boundaries.h"
#include "platform/base/process_ids.h"
#include "platform/com/class_objects.h"
#include "platform/com/guid.h"
#include "support/msxml6_store_stl.h"
#include "support/traced_call.h"

namespace {

constexpr plat::DWORD kPrivateCode = 0x80000000;   // bit 31: a code of the maker's own
constexpr plat::DWORD kReservedCode = 0x40000000;  // bit 30 with it: a code nobody relays
constexpr std::u16string_view kListGap = u"                               ";  // 31 blanks
static_assert(kListGap.size() == 31);

// Turns any pointer into const void* so it can be passed to the variadic trace and log formats.
const void* Address(const void* pointer) {
    return pointer;
}

}  // namespace

CZRNHALScannerInProc::CZRNHALScannerInProc(std::u16string_view model,
                                           const std::array<std::u16string, 10>& halClassIds,
                                           std::u16string_view ownModule, std::u16string_view panelModule)
    : LoggingMixin(u"CZRNHALScannerInProc Interface"),
      m_strModel(model),
      m_strHALClassIds(halClassIds),
      m_strOwnModule(ownModule),
      m_strPanelModule(panelModule) {}

// exchange clears the pointer in the same step that takes it. The metadata buffer and cancel
// status released here are the references that Configure and HoldCancelStatus acquired.
CZRNHALScannerInProc::~CZRNHALScannerInProc() {
    LogInfo(u"~ctor(KDXIP)");
    if (plat::IZRNHAL* hal = m_pHAL.exchange(nullptr)) hal->Release();
    if (m_pMetaBuffer) m_pMetaBuffer->Release();
    if (m_pCancelStatus) m_pCancelStatus->Release();
}

IZRNMemMgr* CZRNHALScannerInProc::GetMemMgr() {
    return nullptr;
}

// Builds the listing in a std::u16string and copies it into a BSTR that the caller must free. A
// bad_alloc while building and a failed SysAllocStringLen both give null.
plat::BSTR CZRNHALScannerInProc::HALIDList() const {
    try {
        std::u16string list = u"<HALIDList ScannerModel=\"" + m_strModel + u"\">";
        for (std::size_t n = 0; n < m_strHALClassIds.size(); ++n) {
            list += kListGap;
            list += u"<HALGUID ID=\"";
            // The ID is the single character u'0' + n, so the ten entries take '0' through '9';
            // for example, entry 3 reads <HALGUID ID="3">, then the id string, then </HALGUID>.
            list += static_cast<char16_t>(u'0' + n);
            list += u"\">" + m_strHALClassIds[n] + u"</HALGUID>";
        }
        list += kListGap;
        list += u"</HALIDList>";
        return plat::SysAllocStringLen(list.data(), static_cast<plat::UINT>(list.size()));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

plat::HRESULT CZRNHALScannerInProc::raw_Control(plat::LONG lCC, plat::BSTR strXMLIn, plat::BSTR* pstrXMLOut,
                                                plat::VARIANT* pvBufIn, plat::VARIANT* pvBufOut) {
    // hr starts as E_NOTIMPL, which is the result for reserved private codes, SET_PROCESS_ID,
    // codes past SET_LCD_LANGUAGE, and relayable codes when no service is bound. The trace was
    // handed &hr, so every return assigns hr first to keep it equal to the value returned.
    plat::HRESULT hr = plat::E_NOTIMPL;
    TracedCall trace(*this, u"raw_Control");
    trace.input(&hr,
                u"lCC = 0x%08X, strXMLIn = \"%s\", strXMLOut = 0x%08X, pvBufIn = 0x%08X, pvBufOut = 0x%08X",
                lCC, strXMLIn, Address(pstrXMLOut), Address(pvBufIn), Address(pvBufOut));
    // All three pointers are required, even for codes such as the listing that use none of them.
    if (!pstrXMLOut || !pvBufIn || !pvBufOut) {
        LogError(u"NULL argument error");
        return hr = plat::E_FAIL;
    }
    const auto word = static_cast<plat::DWORD>(lCC);
    // Loaded once so that the checks and the relay below use the same pointer.
    plat::IZRNHAL* const hal = m_pHAL.load();
    // Example: 0x80000005 has only bit 31 of the two set and is relayed once a service is bound;
    // 0xC0000005 has bits 31 and 30 and returns E_NOTIMPL without logging an error.
    if (word & kPrivateCode) {
        if (word & kReservedCode) return hr;
        if (!hal) {
            LogError(u"No HAL Service opened");
            return hr = plat::E_FAIL;
        }
        return hr = Relay(hal, lCC, strXMLIn, pstrXMLOut, pvBufIn, pvBufOut);
    }
    // A standard code splits into flags in bits 24–31, a value in bits 8–23 and the code in bits
    // 0–7. For example, 0x02001504 logs CC 0x04, Flags 0x02 and Value 0x0015.
    const plat::DWORD cc = word & 0xFF;
    LogInfo(u"STANDARD CONTROL CODE: CC = 0x%02X, Flags = 0x%02X, Value = 0x%04X", cc, word >> 24,
            (word >> 8) & 0xFFFF);
    // Answered here without a service, so the client can list classes before opening one. If the
    // list cannot be allocated, the result is E_OUTOFMEMORY and *pstrXMLOut is left untouched.
    if (cc == static_cast<plat::DWORD>(ZRNHAL_CC_GET_SCANNERS)) {
        plat::BSTR list = HALIDList();
        if (!list) return hr = plat::E_OUTOFMEMORY;
        *pstrXMLOut = list;
        return hr = plat::S_OK;
    }
    // The whole lCC, flags included, goes to OpenScanner and on to the service.
    if (cc == static_cast<plat::DWORD>(ZRNHAL_CC_OPEN_SCANNER))
        return hr = OpenScanner(lCC, strXMLIn, pstrXMLOut, pvBufIn, pvBufOut);
    // The process id is this object's to send, and the codes past the table are nobody's.
    if (cc == static_cast<plat::DWORD>(ZRNHAL_CC_SET_PROCESS_ID) ||
        cc > static_cast<plat::DWORD>(ZRNHAL_CC_SET_LCD_LANGUAGE))
        return hr;
    // Other standard codes reach the service only once one is bound; before that they return
    // E_NOTIMPL.
    if (hal) hr = Relay(hal, lCC, strXMLIn, pstrXMLOut, pvBufIn, pvBufOut);
    return hr;
}

// Passes every argument and the service's HRESULT through unchanged; it only adds a log line on
// failure.
plat::HRESULT CZRNHALScannerInProc::Relay(plat::IZRNHAL* hal, plat::LONG lCC, plat::BSTR strXMLIn,
                                          plat::BSTR* pstrXMLOut, plat::VARIANT* pvBufIn,
                                          plat::VARIANT* pvBufOut) {
    const plat::HRESULT hr = hal->Control(lCC, strXMLIn, pstrXMLOut, pvBufIn, pvBufOut);
    if (plat::FAILED(hr))
        LogError(u"CZRNHALScannerInProc::raw_Control HAL Service threw exception 0x%08X on Control", hr);
    return hr;
}

plat::HRESULT CZRNHALScannerInProc::OpenScanner(plat::LONG lCC, plat::BSTR strXMLIn, plat::BSTR* pstrXMLOut,
                                                plat::VARIANT* pvBufIn, plat::VARIANT* pvBufOut) {
    // Parses the class id from the client's XML, binds a service of that class if none is bound,
    // then relays the open code itself. The store is made inside the try block, so any exception
    // from its construction ends at the null check below.
    std::unique_ptr<MSXML6StoreSTL> store;
    try {
        store = std::make_unique<MSXML6StoreSTL>();
    } catch (...) {
    }
    if (!store) {
        LogError(u"Couldn't create an IXMLObj");
        return plat::E_FAIL;
    }
    // ParseXML's result is not checked; a parse that leaves no root shows up as SeekRootNode
    // failing.
    const bool initialised = store->Initialize();
    if (initialised) store->ParseXML(strXMLIn);
    if (!initialised || !store->SeekRootNode()) {
        LogError(u"Couldn't seek to XML root");
        return plat::E_FAIL;
    }
    std::u16string classId;
    plat::CLSID clsid{};
    // The root node's text must be a string that CLSIDFromString accepts; anything else gives
    // E_FAIL.
    if (!store->GetString(classId) || plat::FAILED(plat::CLSIDFromString(classId.c_str(), &clsid))) {
        LogError(u"Couldn't parse a CLSID from XML");
        return plat::E_FAIL;
    }
    // When a service is already bound, no new one is created and the open goes to it, whatever
    // class the XML names.
    plat::IZRNHAL* hal = m_pHAL.load();
    if (!hal) {
        plat::IZRNHAL* created = nullptr;
        // The service is created as a local server, so it runs outside this process.
        plat::HRESULT hr = plat::CoCreateInstance(clsid, nullptr, plat::CLSCTX_LOCAL_SERVER,
                                                  plat::IID_IZRNHAL, reinterpret_cast<void**>(&created));
        if (plat::FAILED(hr)) {
            LogError(u"Couldn't CoCreate a \"%s\"", classId);
            return hr;
        }
        // A second thread that opened at the same moment keeps its object; this one's goes.
        if (!m_pHAL.compare_exchange_strong(hal, created)) {
            // On failure, compare_exchange_strong wrote the winner's pointer into hal, so the
            // relay below goes to the winner's service.
            created->Release();
        } else {
            hal = created;
            // Only the thread that bound the service sends the process id. Any answer other than
            // S_OK, including a success code such as S_FALSE, ends the open with that code, while
            // the service stays bound in m_pHAL.
            hr = SendProcessId(hal);
            if (hr != plat::S_OK) {
                LogError(u"Couldn't CoCreate a \"%s\"", classId);
                return hr;
            }
        }
    }
    LogInfo(u"HAL Service Opened - \"%s\"", classId);
    return Relay(hal, lCC, strXMLIn, pstrXMLOut, pvBufIn, pvBufOut);
}

// Calls the service's Control directly, because raw_Control answers SET_PROCESS_ID itself without
// relaying it. The VT_UI4 variant carries this process's id; the Bstr and the VariantClear calls
// free anything the service hands back.
plat::HRESULT CZRNHALScannerInProc::SendProcessId(plat::IZRNHAL* hal) {
    plat::Bstr out;
    plat::VARIANT in;
    plat::VARIANT answer;
    plat::VariantInit(&in);
    plat::VariantInit(&answer);
    in.vt = plat::VT_UI4;
    in.ulVal = plat::GetCurrentProcessId();
    const plat::HRESULT hr = hal->Control(ZRNHAL_CC_SET_PROCESS_ID, nullptr, out.out(), &in, &answer);
    plat::VariantClear(&in);
    plat::VariantClear(&answer);
    return hr;
}

plat::HRESULT CZRNHALScannerInProc::raw_LockScanner(plat::LONG lPID, plat::LONG* lpStatus,
                                                    plat::DWORD dwTimeout) {
    LogInfo(u"LockScanner Entered");
    LogDataInfo(u"LockScanner Params: PID = 0x%08X, DWORD dwTimeout = %d", lPID, dwTimeout);
    // A PID of 0 or a null status pointer is E_INVALIDARG, and E_NOTIMPL means no service is bound
    // yet.
    if (lPID == 0 || !lpStatus) return plat::E_INVALIDARG;
    plat::IZRNHAL* const hal = m_pHAL.load();
    if (!hal) return plat::E_NOTIMPL;
    plat::HRESULT hr = plat::E_FAIL;
    {
        // The mutex keeps one lock or unlock call at a time. *lpStatus is zeroed first, so a
        // service that sets nothing reports 0, and the exit log reads it after the lock is gone.
        plat::MutexLock lock(m_lockCalls);
        *lpStatus = 0;
        // Set whatever the service answers: a refused lock still lets a read reach the service, which
        // answers it by its own lock.
        m_bLocked = true;
        hr = hal->LockScanner(lPID, lpStatus, dwTimeout);
        if (plat::FAILED(hr))
            LogError(
                u"CZRNHALScannerInProc::raw_LockScanner HAL Service threw exception 0x%08X on LockScanner",
                hr);
    }
    LogInfo(u"LockScanner Exit. [0x%08X]", *lpStatus);
    return hr;
}

plat::HRESULT CZRNHALScannerInProc::raw_UnlockScanner(plat::LONG* lpStatus) {
    LogInfo(u"UnlockScanner Entered");
    if (!lpStatus) return plat::E_INVALIDARG;
    plat::HRESULT hr = plat::E_FAIL;
    plat::IZRNHAL* const hal = m_pHAL.load();
    // Without a prior lock call nothing is sent and *lpStatus keeps the caller's value, which the
    // exit log prints. The flag is cleared only when the service's unlock succeeds.
    if (!m_bLocked) {
        hr = plat::E_FAIL;
    } else if (!hal) {
        hr = plat::E_NOTIMPL;
    } else {
        plat::MutexLock lock(m_lockCalls);
        *lpStatus = 0;
        hr = hal->UnlockScanner(lpStatus);
        if (plat::FAILED(hr))
            LogError(
                u"CZRNHALScannerInProc::raw_UnlockScanner HAL Service threw exception 0x%08X on "
                u"UnlockScanner",
                hr);
        else
            m_bLocked = false;
    }
    LogInfo(u"UnlockScanner Exit. [0x%08X]", *lpStatus);
    return hr;
}

plat::HRESULT CZRNHALScannerInProc::raw_Read(plat::BSTR strMMRasterName, plat::BSTR strMMMetaData,
                                             plat::LONG lSessionBoundary) {
    plat::HRESULT hr = plat::E_FAIL;
    TracedCall trace(*this, u"raw_Read");
    trace.input(&hr, u"strMMRasterName = %s, strMMMetaData = %s, lSessionBoundary = 0x%08X", strMMRasterName,
                strMMMetaData, lSessionBoundary);
    // The checks run in this order: lock flag, session level, then bound service, and each gives
    // its own error code.
    if (!m_bLocked) return hr = ZRNHAL_E_SCANNER_NOT_LOCKED;
    // Accepts every value from ZRNHAL_BOUNDARY_BLOCK through ZRNHAL_BOUNDARY_JOB inclusive.
    if (lSessionBoundary < static_cast<plat::LONG>(ZRNHAL_BOUNDARY_BLOCK) ||
        lSessionBoundary > static_cast<plat::LONG>(ZRNHAL_BOUNDARY_JOB))
        return hr = ZRNHAL_E_UNKNOWN_SESSION_LEVEL;
    plat::IZRNHAL* const hal = m_pHAL.load();
    if (!hal) return hr = plat::E_UNEXPECTED;
    hr = hal->Read(strMMRasterName, strMMMetaData, lSessionBoundary);
    if (plat::FAILED(hr))
        LogError(u"CZRNHALScannerInProc::raw_Read HAL Service threw exception 0x%08X on Read", hr);
    return hr;
}

// Runs a code through raw_Control with its own empty variants and output string, so the private
// and standard routing rules apply to internal callers too. Exceptions from the call become
// E_OUTOFMEMORY or E_FAIL, and any XML the call returns is logged and freed because no caller
// receives it.
plat::HRESULT CZRNHALScannerInProc::SendHALControl(plat::LONG lControlCode, plat::BSTR strXMLIn) {
    plat::HRESULT hr = plat::E_FAIL;
    plat::BSTR out = nullptr;
    plat::VARIANT in;
    plat::VARIANT answer;
    plat::VariantInit(&in);
    plat::VariantInit(&answer);
    TracedCall trace(*this, u"SendHALControl");
    trace.input(
        &hr,
        u"lControlCode = [0x%08X], strXMLIn=%s, pstrXMLOut=[0x%08X], pvBufIn=[0x%08X], pvBufOut=[0x%08X]",
        lControlCode, strXMLIn ? std::u16string_view(plat::bstrView(strXMLIn)) : u"NULL", Address(&out),
        Address(&in), Address(&answer));
    trace.outputs({{u"*pstrXMLOut=[0x%08X]", &out, PARAM_HANDLE}});
    bool caught = false;
    try {
        hr = raw_Control(lControlCode, strXMLIn, &out, &in, &answer);
    } catch (const std::bad_alloc&) {
        caught = true;
        hr = plat::E_OUTOFMEMORY;
    } catch (...) {
        caught = true;
        hr = plat::E_FAIL;
    }
    if (caught)
        LogError(u"SendHALControl Exception caught. Error = 0x%08X, Description: %s", hr,
                 plat::hresultMessage(hr));
    if (out) {
        LogWarn(u"SendHALControl losing orphaned XML output: %s", out);
        plat::SysFreeString(out);  // the exit line prints the address it had
    }
    // Both variants started empty, so clearing frees only what the service put into them.
    plat::VariantClear(&in);
    plat::VariantClear(&answer);
    return hr;
}
