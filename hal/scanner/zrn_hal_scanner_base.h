#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include "framework/include/raster_blocks.h"
#include "framework/include/vbuffer.h"
#include "hal/scanner/framework_factories.h"
#include "hal/scanner/izrn_hal_scanner_base.h"
#include "hal/scanner/job_end_after_answer.h"
#include "lld/contract/export_types.h"
#include "platform/base/mutex.h"
#include "platform/com/com_ptr.h"
#include "platform/com/unknown.h"
#include "platform/files/module.h"
#include "platform/kernel/handle.h"
#include "support/logging_mixin.h"
#include "support/msxml6_store_stl.h"

struct ControlCodeRow;
class ReadStateMachine;

// The driver's two exports handed in directly instead of loading a driver library.
struct DriverExports {
    LLDControlFunction* control = nullptr;
    LLDReadFunction* read = nullptr;
};

// The scanner object's common body: it loads the driver itself, keeps its own driver connection and holds
// the driver's lock for one client process. IZRNHAL calls arrive on the service's apartment thread; the
// service's own scanner also runs a thread of its own.
class CZRNHALScannerBase : public IZRNHALScannerBase, public LoggingMixin {
  public:
    // Loads the driver `strLLDName` (a file name, found along the process's search path) and binds its
    // exports; without them the object stays without a driver and every driver-bound call answers E_FAIL.
    CZRNHALScannerBase(IHALScannerParent* pParent, std::u16string_view strDevicePath,
                       std::u16string_view strLLDName, std::u16string_view strFirmwareUpdater,
                       bool bServiceScanner);
    // Uses `exports` as the driver; `strLLDName` only names the model.
    CZRNHALScannerBase(IHALScannerParent* pParent, std::u16string_view strDevicePath, DriverExports exports,
                       std::u16string_view strLLDName, std::u16string_view strFirmwareUpdater,
                       bool bServiceScanner);
    CZRNHALScannerBase(const CZRNHALScannerBase&) = delete;
    CZRNHALScannerBase& operator=(const CZRNHALScannerBase&) = delete;
    // Closes the buffers still open, gives the driver lock back and disconnects. Must not run while a call
    // or the scanner thread is inside the object.
    ~CZRNHALScannerBase() override;

    plat::HRESULT raw_LockScanner(plat::LONG lPID, plat::LONG* lpStatus, plat::DWORD dwTimeout) override;
    plat::HRESULT raw_UnlockScanner(plat::LONG* lpStatus) override;
    plat::HRESULT raw_Control(plat::LONG lCC, plat::BSTR strXMLIn, plat::BSTR* pstrXMLOut,
                              plat::VARIANT* pvBufIn, plat::VARIANT* pvBufOut) override;
    plat::HRESULT raw_Read(plat::BSTR strMMRasterName, plat::BSTR strMMMetaData,
                           plat::LONG lSessionBoundary) override;
    plat::HRESULT SessionStateChanged(plat::DWORD dwEvent) override;
    // Holds a driver connection of its own until m_hStopEvent is set; m_hReadyEvent is set once it is
    // connected and again once it has disconnected. Scanner thread only.
    void ScannerThread() override;
    // The scanner thread's entry: runs ScannerThread of the CZRNHALScannerBase it is given.
    static plat::DWORD ScannerThreadProc(void* pScanner);
    // Stops the scanner thread when one was started: sets m_hStopEvent and waits for the thread, at most
    // `dwTimeout` ms, then closes the thread's handle and events. True when no thread runs any
    // more. False when it did not end: it is logged, and the thread keeps running with this object and its
    // events, so the object must not be destroyed. Owner thread only, never with m_csLock held.
    static constexpr plat::DWORD kScannerThreadStopTimeout = 5000;
    bool StopScannerThread(plat::DWORD dwTimeout = kScannerThreadStopTimeout);
    // The service scanner's thread, started and stopped by SessionStateChanged: its start waits this long
    // for m_hReadyEvent, its stop as long for the thread's end, both pumping messages. Replaceable (tests).
    static constexpr plat::DWORD kThreadStartStopTimeout = 60000;
    void SetThreadStartStopTimeout(plat::DWORD dwTimeout) { m_dwThreadStartStopTimeout = dwTimeout; }
    // Whether the service scanner's thread was left running after it did not answer in time; the scanner
    // then has no driver and starts no thread for the rest of the process. Service thread only.
    bool ThreadAbandoned() const { return m_bThreadAbandoned != 0; }
    // Creates a class's object in the console session (the session agent, for the LCD pages).
    plat::HRESULT CreateInConsoleSession(const plat::CLSID& clsid, const plat::IID& iid, void** ppv) override;
    // Whether the device's firmware is older than the driver's own, asked over a connection of its own.
    bool NeedsFirmwareUpdate() override;
    plat::LONG GetProcessId() override;
    plat::DWORD GetSessionId() override;
    IHALScannerParent* GetParent() override { return m_pParent; }
    bool NeedsCalibration() override { return false; }
    void SetButtonPolling(plat::BYTE bPolling) override { m_bButtonPolling = bPolling; }
    // On the arrival (0x8000) of this scanner's device, removes the stale per-device copies of the
    // service and of the TWAIN data sources. Service thread only.
    void DeviceEvent(plat::DWORD dwEvent, const char16_t* strDeviceName) override;
    // How long DeviceEvent waits for a stale copy's unregistration before it ends it. Replaceable (tests).
    static constexpr plat::DWORD kUnregisterTimeout = 60000;
    void SetUnregisterTimeout(plat::DWORD dwTimeout) { m_dwUnregisterTimeout = dwTimeout; }
    // Whether some device key of the still-image class has the string value `strValueName` (at most 260
    // characters with its terminating zero) equal to `strText`, both compared in lower case. Any thread.
    static bool DeviceKeyHasValue(const char16_t* strValueName, std::u16string_view strText);
    // Turns every "#" of each zero-terminated string of the multi-string (ended by an empty string) into
    // "\"; answers how many were turned.
    static plat::DWORD HashToBackslash(char16_t* pszMultiString);
    // Whether the device name, its "#" turned into "\", holds the model's ImagingDeviceID (HKLM
    // Software\Brantomel\<model>, the model from the service executable's name). Any thread.
    bool IsModelImagingDevice(const char16_t* strDeviceName);
    // Connects to the driver, up to ten attempts half a second apart. Not with m_csLock held.
    bool OpenScanner() override;
    // Tells the connection it is closing, then closes it. Not with m_csLock held.
    void CloseScanner() override;
    plat::DWORD GetDisableButtons(const char16_t* strModel) override;
    // The driver's Read of one block; a boundary of 6 or more (compared unsigned) ends the job (EndJob),
    // inside a remote Read once it has answered (JobEndAfterAnswer).
    plat::BOOL ReadBlock(void* hDevice, plat::BYTE* pbyBuffer, std::size_t* pstSize, plat::BSTR* pstrMetaData,
                         plat::DWORD* pdwBoundary) override;
    void UpdateCounters(void* hDevice) override;
    // What the end of a job on `hDevice` brings: the counters. The thread of the Reads.
    virtual void EndJob(void* hDevice);

    // Whether a process runs the shell configured for logons (compared by executable file name); true when
    // no shell is configured or its name cannot be read. Any thread.
    virtual bool IsUserShellRunning();
    // The security identifier of the console user in text form: the one the registry records, else
    // the session agent's while the shell runs; empty when nobody is known. The calling thread must be in
    // an apartment for the agent to be created.
    virtual std::u16string GetConsoleUserSid();

    bool ButtonPolling() const { return m_bButtonPolling; }
    bool UpdateCountersInRegistry() const { return m_bUpdateCountersInRegistry; }
    bool DriverLoaded() const { return m_pfnControl != nullptr; }
    // The process of the remote client that set this object's process id last; null for an in-process
    // client. The handle stays this object's. Any thread.
    plat::HANDLE GetClientProcess();

    // Creates the framework object of `clsid` that a Read works with, by class id, from the class object
    // this scanner keeps for it. Any thread.
    virtual plat::HRESULT CreateFrameworkObject(const plat::CLSID& clsid, const plat::IID& iid, void** ppv);

    // Replaces the pause between connection attempts (tests).
    void SetSleep(std::function<void(plat::DWORD)> sleep) { m_sleep = std::move(sleep); }

  protected:
    // The running service executable's full (virtual) path, which names the folders DeviceEvent cleans.
    virtual std::u16string ServiceExecutablePath();

    // One driver command on `hDevice`; true when the driver answered TRUE. The result document is left in
    // *pstrResult when that is given.
    bool Command(void* hDevice, plat::DWORD dwWord, const char16_t* strIn, void* pIn, std::size_t stSizeIn,
                 void* pOut, std::size_t* pstOutSize, plat::BSTR* pstrResult = nullptr);

    IHALScannerParent* m_pParent;
    plat::LONG m_lProcessId PLAT_GUARDED_BY(m_csLock) = 0;
    plat::DWORD m_dwConsoleSession PLAT_GUARDED_BY(m_csLock) = 0xFFFFFFFF;
    plat::BOOL m_bLocked PLAT_GUARDED_BY(m_csLock) = 0;
    std::atomic<plat::BYTE> m_bButtonPolling{1};
    plat::BYTE m_bUpdateCountersInRegistry = 0;
    plat::Mutex m_csLock;
    // A client's file mapping named with code 20: the handle that keeps it alive until code 21, and the
    // buffer object the first Read naming it opened, kept for the Reads that follow.
    struct ClientMapping {
        plat::UniqueHandle hMapping;
        plat::ComPtr<IVBuffer> pOpened;
    };
    std::map<std::u16string, ClientMapping> m_mapMMFiles;
    plat::HMODULE m_hLLD = nullptr;
    LLDControlFunction* m_pfnControl = nullptr;
    LLDReadFunction* m_pfnRead = nullptr;
    plat::BOOL m_bScannerOpened PLAT_GUARDED_BY(m_csLock) = 0;
    void* m_hDevice PLAT_GUARDED_BY(m_csLock) = nullptr;
    plat::HANDLE m_hThread = nullptr;
    plat::HANDLE m_hStopEvent = nullptr;
    plat::HANDLE m_hReadyEvent = nullptr;
    std::atomic<plat::BYTE> m_bThreadRunning{0};
    std::u16string m_strDevicePath;
    std::u16string m_strLLDName;
    std::u16string m_strFirmwareUpdater;
    plat::BYTE m_bServiceScanner;
    plat::DWORD m_dwUpdaterProcess = 0;
    plat::BYTE m_bUnloadLLDOnDeviceRemove = 0;
    std::unique_ptr<MSXML6StoreSTL> m_pOperationStore;
    std::unique_ptr<MSXML6StoreSTL> m_pResultStore PLAT_GUARDED_BY(m_csLock);
    plat::ComPtr<IRasterBlocks> m_pRasterBlocks;
    FrameworkFactories m_frameworkFactories;
    // The job end a remote Read reported, finished once the Read has answered.
    JobEndAfterAnswer m_jobEnd{[this](void* hDevice) { EndJob(hDevice); }};

    // The client's process id: for a remote call the caller's own, whatever it claimed (its process
    // handle into *pProcess when that is given), for an in-process call the claimed one.
    plat::LONG CallerProcessId(plat::LONG lClaimed, plat::UniqueHandle* pProcess = nullptr);

  private:
    friend class ReadStateMachine;

    CZRNHALScannerBase(IHALScannerParent* pParent, std::u16string_view strDevicePath,
                       std::u16string_view strLLDName, std::u16string_view strFirmwareUpdater,
                       bool bServiceScanner, int);
    void LoadDriver();
    // SessionStateChanged's two kinds: the client's passes the event to its connection, the service
    // scanner's acts on it (HandleServiceEvent) and keeps those that arrive nested meanwhile for after it.
    plat::HRESULT ClientSessionStateChanged(plat::DWORD dwEvent);
    plat::HRESULT ServiceSessionStateChanged(plat::DWORD dwEvent);
    void HandleServiceEvent(plat::DWORD dwEvent);
    // Starts the program of `strCommandLine` in the console session through the session agent; its
    // process id, 0 when it was not started.
    plat::DWORD StartInConsoleSession(const std::u16string& strCommandLine);
    // The thread start and stop of the service scanner, and their failure paths. Service thread only.
    void StartThread();
    void StopThread();
    void CloseThreadEvents();
    void AbandonThread();
    void UnloadDriverAfterFailedStart();
    // DeviceEvent's steps: whether the name is this scanner's device, and the clean-up of one folder.
    bool IsOwnDevice(std::u16string_view strDeviceName);
    void RemoveStaleServiceCopies(const std::u16string& strExecutable, const std::u16string& strFolderName);
    void RemoveStaleDataSources(const std::u16string& strFolder, const std::u16string& strFolderName,
                                const char16_t* strValueName);
    void UnregisterCopy(const std::u16string& strFile, const std::u16string& strFolderName);

    // The control codes that need no table: connect, disconnect and the client's process id.
    plat::HRESULT ConnectScanner();
    plat::HRESULT DisconnectScanner();
    plat::HRESULT SetProcessId(const plat::VARIANT& vProcessId);
    // The control codes of the table: one driver command each.
    plat::HRESULT TableControl(const ControlCodeRow& row, plat::BSTR strXMLIn, plat::BSTR* pstrXMLOut,
                               plat::VARIANT& vBufIn, plat::VARIANT& vBufOut);
    // The control codes with bodies of their own.
    plat::HRESULT AllocateRasterBlocks(plat::BSTR strXMLIn, plat::BSTR* pstrXMLOut);
    plat::HRESULT ReleaseRasterBlocks();
    plat::HRESULT AllocateVBuffer(plat::BSTR strXMLIn);
    plat::HRESULT ReleaseVBuffer(plat::BSTR strXMLIn);
    plat::HRESULT PassThrough(plat::BSTR strXMLIn, plat::BSTR* pstrXMLOut, plat::VARIANT& vBufIn,
                              plat::VARIANT& vBufOut);
    plat::HRESULT DisableParentButtons(const plat::VARIANT& vProcessId);
    plat::HRESULT EnableParentButtons();
    plat::HRESULT ExtractHelp(plat::BSTR strXMLIn);
    // raw_Read's body: its checks, its framework objects and the transfer.
    plat::HRESULT Read(plat::BSTR strMMRasterName, plat::BSTR strMMMetaData, plat::LONG lSessionBoundary);
    // The buffer of a Read: the one kept for a name the client gave with code 20, else a new VBuffer
    // opened by `strName`, kept when the name is the client's. `strCreateFailure` is logged when no
    // VBuffer can be made.
    plat::HRESULT OpenReadBuffer(plat::BSTR strName, const char16_t* strCreateFailure,
                                 plat::ComPtr<IVBuffer>& buffer);
    // Gives the driver lock back and closes the connection, as far as they are held; false when the close
    // failed, which is logged with `strCloseFailure`.
    bool ReleaseDevice(const char16_t* strCloseFailure) PLAT_REQUIRES(m_csLock);
    void FinishConstruction();
    // The driver's error code from its result document; 1 when none can be read.
    int ResultErrorCode(const plat::Bstr& result) PLAT_REQUIRES(m_csLock);

    std::function<void(plat::DWORD)> m_sleep;
    // The service scanner's thread control; service thread only.
    plat::DWORD m_dwThreadStartStopTimeout = kThreadStartStopTimeout;
    plat::BYTE m_bThreadAbandoned = 0;
    plat::BYTE m_bInServiceEvent = 0;
    std::deque<plat::DWORD> m_dwPendingEvents;
    plat::DWORD m_dwUnregisterTimeout = kUnregisterTimeout;
    plat::UniqueHandle m_hClientProcess PLAT_GUARDED_BY(m_csLock);
};
