/*
 * Binds a scanner driver's Control and Read exports and drives one device through them: the
 * client's lock, its connection, control codes chosen by the low byte of the code word, and the
 * scanner thread's own connection. m_csLock guards the connection handle, the lock and open flags,
 * the caller's process and session, and the result store. LockScanner, UnlockScanner, raw_Control
 * and the destructor first finish any pending job end. The destructor then releases mappings,
 * raster blocks and the device, and frees the library last.
 */
#include "hal/scanner/zrn_hal_scanner_base.h"

#include <cstdint>
#include <mutex>
#include "hal/contract/hal_definitions.h"
#include "hal/scanner/control_table.h"
#include "hal/scanner/hw_props.h"
#include "hal/scanner/ihal_scanner_parent.h"
#include "hal/scanner/scan_session.h"
#include "lld/contract/command_words.h"
#include "lld/contract/driver_library.h"
#include "lld/contract/result_codes.h"
#include "platform/base/hresult.h"
#include "platform/base/last_error.h"
#include "platform/com/apartment.h"
#include "platform/com/call_context.h"
#include "platform/com/class_objects.h"
#include "platform/com/console_session.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/wait.h"
#include "support/console_session.h"
#include "support/message_pump.h"
#include "support/traced_call.h"

namespace {

constexpr char16_t kFeature[] = u"CZRNHALScannerBase Interface";
// OpenScanner tries at most ten opens and pauses 500 ms after each failure, the last included. A
// device that never opens therefore costs 5000 ms of pauses, all with m_csLock held.
constexpr int kOpenAttempts = 10;
constexpr plat::DWORD kOpenRetryPause = 500;
constexpr plat::DWORD kScannerThreadStep = 500;

// The first driver library bound stays loaded for the process: it keeps process-wide state (its device
// list, its button thread) that must outlive every scanner object's own load and unload.
void KeepDriverLoaded(const std::u16string& name) {
    static std::once_flag once;
    // call_once loads only the first name ever passed, so a later scanner with another driver name
    // adds no load. As a static in the lambda, `kept` lasts until the process ends.
    std::call_once(once, [&name] { static const DriverLibrary kept(name); });
}

// The low 32 bits of a pointer, as the trace lines print it.
plat::DWORD PointerBits(const void* p) {
    return static_cast<plat::DWORD>(reinterpret_cast<std::uintptr_t>(p));
}

}  // namespace

// The unnamed int only tells this shared constructor apart from the public one with the same
// parameters. It sets the fields and binds no driver, which each public constructor does its own
// way. m_sleep is the pause OpenScanner's retries call.
CZRNHALScannerBase::CZRNHALScannerBase(IHALScannerParent* pParent, std::u16string_view strDevicePath,
                                       std::u16string_view strLLDName, std::u16string_view strFirmwareUpdater,
                                       bool bServiceScanner, int)
    : LoggingMixin(kFeature),
      m_pParent(pParent),
      m_strDevicePath(strDevicePath),
      m_strLLDName(strLLDName),
      m_strFirmwareUpdater(strFirmwareUpdater),
      m_bServiceScanner(bServiceScanner ? 1 : 0),
      m_sleep(plat::Sleep) {
    plat::CoFreeUnusedLibraries();
}

CZRNHALScannerBase::CZRNHALScannerBase(IHALScannerParent* pParent, std::u16string_view strDevicePath,
                                       std::u16string_view strLLDName, std::u16string_view strFirmwareUpdater,
                                       bool bServiceScanner)
    : CZRNHALScannerBase(pParent, strDevicePath, strLLDName, strFirmwareUpdater, bServiceScanner, 0) {
    TracedCall trace(*this, u"CZRNHALScannerBase");
    // FinishConstruction runs even when the load failed, so the object exists with null driver
    // functions and answers through its DriverLoaded checks.
    LoadDriver();
    FinishConstruction();
}

CZRNHALScannerBase::CZRNHALScannerBase(IHALScannerParent* pParent, std::u16string_view strDevicePath,
                                       DriverExports exports, std::u16string_view strLLDName,
                                       std::u16string_view strFirmwareUpdater, bool bServiceScanner)
    : CZRNHALScannerBase(pParent, strDevicePath, strLLDName, strFirmwareUpdater, bServiceScanner, 0) {
    TracedCall trace(*this, u"CZRNHALScannerBase");
    // Both exports must be given. With either one null, neither is taken, the functions stay null,
    // and no library is loaded or kept on this path.
    if (exports.control && exports.read) {
        m_pfnControl = exports.control;
        m_pfnRead = exports.read;
    }
    FinishConstruction();
}

void CZRNHALScannerBase::LoadDriver() {
    LogInfo(u"Attempting to load LLD named %s", m_strLLDName);
    m_hLLD = plat::LoadLibraryW(m_strLLDName.c_str());
    if (!m_hLLD) {
        LogError(u"Failed to Load LLD Name: %s, GetLastError=0x%08X", m_strLLDName, plat::GetLastError());
        return;
    }
    const plat::FARPROC control = plat::GetProcAddress(m_hLLD, kLLDControlExport);
    if (!control) LogError(u"Failed to import Control function, GetLastError=0x%08X", plat::GetLastError());
    const plat::FARPROC read = plat::GetProcAddress(m_hLLD, kLLDReadExport);
    if (!read) LogError(u"Failed to import Read function, GetLastError=0x%08X", plat::GetLastError());
    // A library lacking either export is freed at once and m_hLLD is cleared, so no half-bound
    // driver stays loaded.
    if (!control || !read) {
        plat::FreeLibrary(m_hLLD);
        m_hLLD = nullptr;
        return;
    }
    m_pfnControl = reinterpret_cast<LLDControlFunction*>(control);
    m_pfnRead = reinterpret_cast<LLDReadFunction*>(read);
    KeepDriverLoaded(m_strLLDName);
}

void CZRNHALScannerBase::FinishConstruction() {
    {
        // The result store is made under m_csLock because ResultErrorCode uses it under that lock
        // in LockScanner and ConnectScanner.
        plat::MutexLock lock(m_csLock);
        m_pResultStore = std::make_unique<MSXML6StoreSTL>();
    }
    m_pOperationStore = std::make_unique<MSXML6StoreSTL>();
    // Read from the HAL section of the model's hardware properties. Any nonzero value turns it on,
    // and a missing key means 0, off.
    m_bUpdateCountersInRegistry =
        HWPropsInt(ModelName(m_strLLDName), u"HAL", u"UpdateCountersInRegistry", 0) ? 1 : 0;
}

CZRNHALScannerBase::~CZRNHALScannerBase() {
    // A job end still waiting runs while the driver functions, the connection and the stores all
    // still exist.
    m_jobEnd.RunPending();
    TracedCall trace(*this, u"CZRNHALScannerBase::~CZRNHALScannerBase");
    for (auto& [name, mapping] : m_mapMMFiles) {
        LogInfo(u"Closing orphaned MMFile: %s", name);
        mapping.pOpened.reset();
        mapping.hMapping.reset();
    }
    m_mapMMFiles.clear();
    ReleaseRasterBlocks();
    m_pOperationStore.reset();
    plat::MutexLock lock(m_csLock);
    m_pResultStore.reset();
    // Unlocks and closes whatever is still held; the text given is only what a failed close logs.
    ReleaseDevice(u"Failed to unlock scanner");
    m_pfnControl = nullptr;
    m_pfnRead = nullptr;
    if (m_hLLD) plat::FreeLibrary(m_hLLD);
}

// Every call passes null as the driver's fourth argument, the one NeedsFirmwareUpdate uses for the
// supported settings. Returns the driver's success flag and hands out the result text only when
// pstrResult is given.
bool CZRNHALScannerBase::Command(void* hDevice, plat::DWORD dwWord, const char16_t* strIn, void* pIn,
                                 std::size_t stSizeIn, void* pOut, std::size_t* pstOutSize,
                                 plat::BSTR* pstrResult) {
    plat::Bstr result;
    const bool ok =
        m_pfnControl(hDevice, dwWord, strIn, nullptr, pIn, stSizeIn, pOut, pstOutSize, result.out());
    if (pstrResult) *pstrResult = result.detach();
    return ok;
}

int CZRNHALScannerBase::ResultErrorCode(const plat::Bstr& result) {
    // Answers 1 when there is no result text, it does not parse or it has no root, and also when
    // /Result/ErrorCode is absent. The one store is re-initialized for each parse.
    if (!result.get() || !m_pResultStore->Initialize() || !m_pResultStore->ParseXML(result.get())) return 1;
    if (!m_pResultStore->SeekRootNode()) return 1;
    return m_pResultStore->GetInt(u"/Result/ErrorCode", 1);
}

plat::HRESULT CZRNHALScannerBase::raw_LockScanner(plat::LONG lPID, plat::LONG* lpStatus,
                                                  plat::DWORD dwTimeout) {
    m_jobEnd.RunPending();
    plat::HRESULT hr = plat::E_FAIL;
    TracedCall trace(*this, u"CZRNHALScannerBase::raw_LockScanner");
    trace.input(&hr, u"LONG lPID = 0x%08X, LONG* lpStatus = 0x%08X, DWORD dwTimeout = %d", lPID,
                PointerBits(lpStatus), dwTimeout);
    // A zero pid or a null status pointer is refused before m_csLock or the driver is touched.
    if (lPID == 0 || !lpStatus) return hr = plat::E_INVALIDARG;
    trace.outputs({{u"*lpStatus = 0x%08X", lpStatus, PARAM_ULONG}});
    plat::UniqueHandle process;
    // Inside a COM call the caller's real process id replaces the claimed one, and its process
    // handle is opened.
    lPID = CallerProcessId(lPID, &process);
    {
        plat::MutexLock lock(m_csLock);
        *lpStatus = 0;
        if (!DriverLoaded()) {
            hr = plat::E_FAIL;
        } else if (m_bLocked) {
            hr = plat::S_OK;
            m_lProcessId = lPID;
            m_hClientProcess = std::move(process);
        } else if (plat::WTSGetActiveConsoleSessionId() != m_dwConsoleSession) {
            hr = ZRNHAL_RESULT_BUSY;
        } else {
            plat::Bstr result;
            m_bLocked = Command(m_hDevice, ZRNLLD_CMD_LOCK_SCANNER, nullptr, &dwTimeout, sizeof dwTimeout,
                                nullptr, nullptr, result.out());
            if (m_bLocked) {
                hr = plat::S_OK;
                m_lProcessId = lPID;
                m_hClientProcess = std::move(process);
            } else {
                // Only the driver's in-use error becomes ZRNHAL_RESULT_BUSY; any other error code
                // becomes E_FAIL.
                hr = ResultErrorCode(result) == static_cast<int>(ZRNLLD_ERR_IN_USE) ? ZRNHAL_RESULT_BUSY
                                                                                    : plat::E_FAIL;
            }
        }
    }
    LogInfo(u"LockScanner Exit. lpStatus = [0x%08X]", *lpStatus);
    return hr;
}

plat::HRESULT CZRNHALScannerBase::raw_UnlockScanner(plat::LONG* lpStatus) {
    m_jobEnd.RunPending();
    plat::HRESULT hr = plat::E_FAIL;
    TracedCall trace(*this, u"CZRNHALScannerBase::raw_UnlockScanner");
    trace.input(&hr, u"LONG* lpStatus = 0x%08X", PointerBits(lpStatus));
    trace.outputs({{u"hr = 0x%08X", &hr, PARAM_LONG}});
    if (!lpStatus) return hr = plat::E_INVALIDARG;
    plat::MutexLock lock(m_csLock);
    *lpStatus = 0;
    if (!DriverLoaded()) return hr = plat::E_FAIL;
    // Unlocking while not locked succeeds with no driver call.
    if (!m_bLocked) return hr = plat::S_OK;
    // The holder's scan session is cleared even when the unlock then fails, leaving m_bLocked set
    // and hr E_FAIL.
    ScanSession::Instance().ClearFor(m_lProcessId);
    if (Command(m_hDevice, ZRNLLD_CMD_UNLOCK_SCANNER, nullptr, nullptr, 0, nullptr, nullptr)) {
        m_bLocked = 0;
        hr = plat::S_OK;
    }
    return hr;
}

plat::HRESULT CZRNHALScannerBase::raw_Control(plat::LONG lCC, plat::BSTR strXMLIn, plat::BSTR* pstrXMLOut,
                                              plat::VARIANT* pvBufIn, plat::VARIANT* pvBufOut) {
    m_jobEnd.RunPending();
    plat::HRESULT hr = plat::E_NOTIMPL;
    TracedCall trace(*this, u"CZRNHALScannerBase::raw_Control");
    trace.input(
        &hr, u"lCC = 0x%08X, strXMLIn = \"%s\", strXMLOut = 0x%08X, pvBufIn = 0x%08X, pvBufOut = 0x%08X", lCC,
        plat::bstrView(strXMLIn), PointerBits(pstrXMLOut), PointerBits(pvBufIn), PointerBits(pvBufOut));
    trace.outputs({{u"hr = 0x%08X", &hr, PARAM_LONG}});
    // Any of the three pointers null answers E_FAIL, not E_INVALIDARG, before the code is looked
    // at.
    if (!pvBufIn || !pvBufOut || !pstrXMLOut) return hr = plat::E_FAIL;
    // A negative code, with bit 31 set, is not served, so the logged flags are bits 24 to 30.
    if (lCC < 0) return hr = plat::E_NOTIMPL;
    const auto word = static_cast<plat::DWORD>(lCC);
    // The word holds the code in bits 0 to 7, a value in bits 8 to 23 and flags in bits 24 to 30.
    // For example, 0x0301200A logs CC 0x0A, Flags 0x03, Value 0x0120.
    LogInfo(u"STANDARD CONTROL CODE: CC: 0x%02X, Flags: 0x%02X, Value: 0x%04X", word & 0xFF,
            (word >> 24) & 0x7F, (word >> 8) & 0xFFFF);
    // Only the low byte chooses the operation and no handler is given lCC, so 0x0301200A is served
    // exactly like 0x0A.
    const auto cc = static_cast<plat::BYTE>(word & 0xFF);
    switch (cc) {
        case ZRNHAL_CC_OPEN_SCANNER:
            return hr = ConnectScanner();
        case ZRNHAL_CC_CLOSE_SCANNER:
            return hr = DisconnectScanner();
        case ZRNHAL_CC_ALLOCATE_RBLOCKS:
            return hr = AllocateRasterBlocks(strXMLIn, pstrXMLOut);
        case ZRNHAL_CC_RELEASE_RBLOCKS:
            return hr = ReleaseRasterBlocks();
        case ZRNHAL_CC_ALLOCATEVBUFF:
            return hr = AllocateVBuffer(strXMLIn);
        case ZRNHAL_CC_RELEASEVBUFF:
            return hr = ReleaseVBuffer(strXMLIn);
        case ZRNHAL_CC_PASS_THROUGH:
            return hr = PassThrough(strXMLIn, pstrXMLOut, *pvBufIn, *pvBufOut);
        case ZRNHAL_CC_DISABLE_BUTTON_THREAD:
            return hr = DisableParentButtons(*pvBufIn);
        case ZRNHAL_CC_ENABLE_BUTTON_THREAD:
            return hr = EnableParentButtons();
        case ZRNHAL_CC_SET_PROCESS_ID:
            return hr = SetProcessId(*pvBufIn);
        case ZRNHAL_CC_EXTRACT_HELP:
            return hr = ExtractHelp(strXMLIn);
        default:
            // A code outside the switch is looked up in the control table, and one found there is
            // served by TableControl.
            if (const ControlCodeRow* row = FindControlCode(cc))
                return hr = TableControl(*row, strXMLIn, pstrXMLOut, *pvBufIn, *pvBufOut);
            // The codes without an operation.
            return hr = plat::S_OK;
    }
}

plat::HRESULT CZRNHALScannerBase::ConnectScanner() {
    if (!DriverLoaded()) return plat::E_FAIL;
    // Any active session of the shared ScanSession makes the open busy, checked before m_csLock is
    // taken.
    if (ScanSession::Instance().Active()) return ZRNHAL_RESULT_BUSY;
    plat::MutexLock lock(m_csLock);
    // A second open would leak the first connection, and with it perhaps the device's lock.
    if (m_bScannerOpened) {
        LogInfo(u"Already connected to scanner: %s", m_strDevicePath);
        return plat::S_OK;
    }
    LogInfo(u"Attempting to connect to scanner: %s", m_strDevicePath);
    plat::Bstr result;
    std::size_t size = sizeof m_hDevice;
    // Opens with a null connection handle and the device path; the driver writes the new handle
    // into m_hDevice.
    m_bScannerOpened = Command(nullptr, ZRNLLD_CMD_OPEN_SCANNER, m_strDevicePath.c_str(), nullptr, 0,
                               &m_hDevice, &size, result.out());
    if (m_bScannerOpened) return plat::S_OK;
    LogError(u"Failed connecting to scanner: %s", m_strDevicePath);
    return ResultErrorCode(result) == static_cast<int>(ZRNLLD_ERR_IN_USE) ? ZRNHAL_RESULT_BUSY : plat::E_FAIL;
}

plat::HRESULT CZRNHALScannerBase::DisconnectScanner() {
    plat::MutexLock lock(m_csLock);
    // A held lock is given back too. Only a failed close answers E_FAIL; a failed unlock is just
    // logged, and with nothing open the answer is S_OK.
    return ReleaseDevice(u"Failed to disconnect scanner") ? plat::S_OK : plat::E_FAIL;
}

// Caller holds m_csLock. Each flag is cleared before its command, so even a failed unlock or close
// leaves the object neither locked nor opened, and a close attempt leaves m_hDevice null.
bool CZRNHALScannerBase::ReleaseDevice(const char16_t* strCloseFailure) {
    bool closed = true;
    if (m_bLocked) {
        m_bLocked = 0;
        ScanSession::Instance().ClearFor(m_lProcessId);
        LogInfo(u"Attempting to close the scanner: %s", m_strDevicePath);
        if (!Command(m_hDevice, ZRNLLD_CMD_UNLOCK_SCANNER, nullptr, nullptr, 0, nullptr, nullptr))
            LogError(u"Failed to unlock scanner");
    }
    if (m_bScannerOpened) {
        m_bScannerOpened = 0;
        LogInfo(u"Attempting to close the scanner: %s", m_strDevicePath);
        closed = Command(m_hDevice, ZRNLLD_CMD_CLOSE_SCANNER, nullptr, nullptr, 0, nullptr, nullptr);
        if (!closed) LogError(strCloseFailure);
        m_hDevice = nullptr;
    }
    return closed;
}

plat::HRESULT CZRNHALScannerBase::SetProcessId(const plat::VARIANT& vProcessId) {
    // Only a VT_UI4 variant is accepted, so a VT_I4 id fails.
    if (vProcessId.vt != plat::VT_UI4) {
        LogError(u"ZRNHAL_CC_SET_PROCESS_ID Failed: incorrect type for Process Id");
        return plat::E_FAIL;
    }
    plat::UniqueHandle process;
    const plat::LONG pid = CallerProcessId(static_cast<plat::LONG>(vProcessId.ulVal), &process);
    plat::MutexLock lock(m_csLock);
    m_lProcessId = pid;
    m_hClientProcess = std::move(process);
    // Records the console session active now; LockScanner refuses a new lock once the console has
    // moved to another session.
    m_dwConsoleSession = plat::WTSGetActiveConsoleSessionId();
    return plat::S_OK;
}

plat::LONG CZRNHALScannerBase::CallerProcessId(plat::LONG lClaimed, plat::UniqueHandle* pProcess) {
    const plat::CallContext* caller = plat::GetCallContext();
    // Outside a COM call the claimed id is answered unchanged and *pProcess is left as it was.
    if (!caller) return lClaimed;
    const auto pid = static_cast<plat::LONG>(caller->processId());
    if (pid != lClaimed) LogWarn(u"Caller process id %d replaces the claimed %d", pid, lClaimed);
    if (pProcess) pProcess->reset(caller->openProcess());
    return pid;
}

plat::HANDLE CZRNHALScannerBase::GetClientProcess() {
    plat::MutexLock lock(m_csLock);
    // The handle stays owned by m_hClientProcess; a later LockScanner or SetProcessId replaces the
    // one held.
    return m_hClientProcess.get();
}

void CZRNHALScannerBase::ScannerThread() {
    m_bThreadRunning = 0;
    if (m_pParent) m_pParent->ReleaseOrphans();
    plat::CoInitializeEx(nullptr, plat::COINIT_MULTITHREADED);
    void* device = nullptr;
    std::size_t size = sizeof device;
    // The thread's connection goes into the local `device`, not m_hDevice; only m_bScannerOpened
    // is shared with client connections.
    const bool opened = DriverLoaded() && Command(nullptr, ZRNLLD_CMD_OPEN_SCANNER, m_strDevicePath.c_str(),
                                                  nullptr, 0, &device, &size);
    {
        plat::MutexLock lock(m_csLock);
        m_bScannerOpened = opened;
    }
    m_bThreadRunning = 1;
    // Ready is signaled even when the open failed; m_bScannerOpened tells the waiter which.
    plat::SetEvent(m_hReadyEvent);
    // Any result other than a timeout, whether the stop event or a failed wait, ends the loop.
    while (WaitWithMessagePump(m_hStopEvent, kScannerThreadStep) == plat::WAIT_TIMEOUT) {
    }
    if (DriverLoaded() && !Command(device, ZRNLLD_CMD_CLOSE_SCANNER, nullptr, nullptr, 0, nullptr, nullptr))
        LogError(u"Failed to disconnect scanner");
    {
        plat::MutexLock lock(m_csLock);
        m_bScannerOpened = 0;
    }
    plat::SetEvent(m_hReadyEvent);
    plat::CoUninitialize();
}

plat::DWORD CZRNHALScannerBase::ScannerThreadProc(void* pScanner) {
    try {
        // An exception from the thread body ends the thread with exit code 1 rather than leaving
        // the thread function.
        static_cast<CZRNHALScannerBase*>(pScanner)->ScannerThread();
    } catch (...) {
        return 1;
    }
    return 0;
}

bool CZRNHALScannerBase::StopScannerThread(plat::DWORD dwTimeout) {
    if (!m_hThread) return true;
    plat::SetEvent(m_hStopEvent);
    // On a timeout every handle stays open, so a later call can signal and wait again.
    if (plat::WaitForSingleObject(m_hThread, dwTimeout) != plat::WAIT_OBJECT_0) {
        // Nothing ends a thread from outside: it keeps this object, which stays allocated.
        LogError(u"Scanner thread did not end in %d ms; the scanner object is kept", dwTimeout);
        return false;
    }
    // The handles are closed and cleared only once the thread has ended.
    for (plat::HANDLE* handle : {&m_hThread, &m_hStopEvent, &m_hReadyEvent}) {
        if (*handle) plat::CloseHandle(*handle);
        *handle = nullptr;
    }
    return true;
}

plat::HRESULT CZRNHALScannerBase::CreateInConsoleSession(const plat::CLSID& clsid, const plat::IID& iid,
                                                         void** ppv) {
    return ::CreateInConsoleSession(clsid, iid, ppv);
}

bool CZRNHALScannerBase::NeedsFirmwareUpdate() {
    if (!DriverLoaded()) return false;
    void* device = nullptr;
    std::size_t size = sizeof device;
    // Uses its own short-lived connection, not m_hDevice, and closes it before any parsing; a
    // failed open reports no update.
    if (!Command(nullptr, ZRNLLD_CMD_OPEN_SCANNER, m_strDevicePath.c_str(), nullptr, 0, &device, &size))
        return false;
    plat::Bstr supported, result;
    // The supported settings come back through the fourth argument, which Command always leaves
    // null.
    const bool read = m_pfnControl(device, ZRNLLD_CMD_GET_SUPPORTED, nullptr, supported.out(), nullptr, 0,
                                   nullptr, nullptr, result.out());
    Command(device, ZRNLLD_CMD_CLOSE_SCANNER, nullptr, nullptr, 0, nullptr, nullptr);
    MSXML6StoreSTL store;
    if (!read || !supported.get() || !store.Initialize() || !store.ParseXML(supported.get()) ||
        !store.SeekRootNode())
        return false;
    // A device not marked able to update, or with no such entry, never needs one.
    if (store.GetInt(u"/.//HardwareSettings/CanUpdateFirmware", 0) == 0) return false;
    std::u16string current, latest;
    store.GetString(u"/.//HardwareSettings/FirmwareVersion", current);
    store.GetString(u"/.//HardwareSettings/DefaultFirmwareVersion", latest);
    if (current.empty() || latest.empty()) return false;
    // The device reports its revision with an "a" and a "T" where the driver's text has "." and "0".
    if (const auto at = current.find(u'a'); at != std::u16string::npos) current[at] = u'.';
    if (const auto at = current.find(u'T'); at != std::u16string::npos) current[at] = u'0';
    // A plain text comparison: current "1a05" becomes "1.05", which is less than latest "1.06" at
    // the last character, so an update is needed.
    return current < latest;
}

plat::LONG CZRNHALScannerBase::GetProcessId() {
    plat::MutexLock lock(m_csLock);
    return m_lProcessId;
}

plat::DWORD CZRNHALScannerBase::GetSessionId() {
    plat::MutexLock lock(m_csLock);
    return m_dwConsoleSession;
}

bool CZRNHALScannerBase::OpenScanner() {
    LogInfo(u"OpenScanner enter");
    if (!DriverLoaded()) return false;
    bool opened = false;
    {
        plat::MutexLock lock(m_csLock);
        // Opens only when not already open and m_bUnloadLLDOnDeviceRemove is set; otherwise it
        // answers the current state.
        if (!m_bScannerOpened && m_bUnloadLLDOnDeviceRemove) {
            LogInfo(u"OpenScanner - !m_bScannerOpened && m_bUnloadLLDOnDeviceRemove");
            for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
                std::size_t size = sizeof m_hDevice;
                m_bScannerOpened = Command(nullptr, ZRNLLD_CMD_OPEN_SCANNER, m_strDevicePath.c_str(), nullptr,
                                           0, &m_hDevice, &size);
                if (m_bScannerOpened) break;
                m_sleep(kOpenRetryPause);
            }
        }
        LogInfo(u"OpenScanner - exit %d", m_bScannerOpened);
        opened = m_bScannerOpened;
    }
    // The service scanner updates its counters after m_csLock is released, through a copy of the
    // handle taken under the lock.
    if (opened && m_bServiceScanner) {
        void* device = nullptr;
        {
            plat::MutexLock lock(m_csLock);
            device = m_hDevice;
        }
        UpdateCounters(device);
    }
    return opened;
}

void CZRNHALScannerBase::CloseScanner() {
    plat::MutexLock lock(m_csLock);
    LogInfo(u"CloseScanner enter %d", m_bScannerOpened);
    // Closes only under the same flag OpenScanner needs; otherwise the connection stays.
    if (m_bScannerOpened && m_bUnloadLLDOnDeviceRemove) {
        if (m_hDevice) {
            // The closing notice needs a handle, but the close command below is sent even when
            // m_hDevice is null.
            plat::DWORD closing = ZRNHAL_EVENT_CLOSING;
            Command(m_hDevice, ZRNLLD_CMD_SESSION_STATE_CHANGED, nullptr, &closing, sizeof closing, nullptr,
                    nullptr);
        }
        Command(m_hDevice, ZRNLLD_CMD_CLOSE_SCANNER, nullptr, nullptr, 0, nullptr, nullptr);
        // Both are cleared whether or not the close succeeded.
        m_bScannerOpened = 0;
        m_hDevice = nullptr;
    }
    LogInfo(u"CloseScanner exit");
}
