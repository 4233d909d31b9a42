#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "hal/scanner/ihal_service_module.h"
#include "hal/service/service_module_base.h"
#include "platform/base/format.h"
#include "platform/base/hresult.h"
#include "platform/base/mutex.h"
#include "platform/com/guid.h"
#include "platform/com/registrar.h"
#include "platform/devices/device_notification.h"
#include "platform/kernel/critical_section.h"
#include "platform/kernel/handle.h"
#include "platform/service/service_dispatcher.h"
#include "support/logging_mixin.h"

class ScannerCalls;

// The HAL half of the service process's module object: the instance's identity (from the executable's
// name), its device key, the client scanners, the button gating, and the registration of its one class,
// application id and service. `service` is the service-module half of the same object.
//
// Identity and registration: main thread, before any class is served. The client and gating lists: any
// thread, under their critical sections.
template <class TScanner>
class CZRNHALServiceModuleT : public IHALServiceModule, public LoggingMixin {
  public:
    explicit CZRNHALServiceModuleT(CServiceModuleBase& service);
    // Deletes the critical sections and frees the lists; closes no handle and destroys no scanner (the
    // process is ending).
    ~CZRNHALServiceModuleT() override;
    CZRNHALServiceModuleT(const CZRNHALServiceModuleT&) = delete;
    CZRNHALServiceModuleT& operator=(const CZRNHALServiceModuleT&) = delete;

    // IHALScannerParent, in slot order. The module's own scanner is released by the service's run.
    void ReleaseScanner() override {}
    // Releases, through their parents, the client scanners whose recorded client process has ended or can
    // no longer be opened (a process id of 0 is kept), and ends their button gating. Scanners are
    // destroyed on the service thread only: from any other thread this posts one sweep to it (none while
    // one already waits there) and returns. A scanner with a call inside it is left to a later sweep: that
    // call may hold the scanner's lock further down this thread.
    void ReleaseOrphans() override;
    // Code 33: the client's entry (the first one's process and session stay) and polling off.
    void DisableButtonThread(IZRNHALScannerBase* scanner, plat::DWORD processId) override;
    // Code 34, a release or a removal: the scanner's entry goes, and polling is decided again.
    void EnableButtonThread(IZRNHALScannerBase* scanner) override;
    // After the logging mixin's fifteen: the device events and the button polling of the service's run.
    // The service scanner's DeviceEvent gets the event and the interface name; nothing without it. Service
    // thread only.
    virtual void ForwardDeviceEvent(plat::DWORD eventType, std::u16string_view name,
                                    const plat::CLSID& clsid);
    // SessionStateChanged of the service scanner (on a console connect UpdateButtonPolling follows), then,
    // under the client-list lock, of every client scanner in list order: at once when no call is inside
    // it, else once that call has returned. Service thread only.
    virtual void NotifyAllLLDs(plat::DWORD event);
    // The service scanner polls unless a gating entry belongs to the active console session.
    virtual void UpdateButtonPolling();

    // IHALServiceModule.
    const std::u16string& GetSymbolicName() const override { return m_strSymbolicName; }
    const std::u16string& GetFirmwareUpdater() const override { return m_strFIRMWARE_UPDATER; }
    void AddScanner(IZRNHALScannerBase* scanner, std::shared_ptr<ScannerCalls> calls) override;
    void RemoveScanner(IZRNHALScannerBase* scanner) override;

    // Derives the identity from the executable's full path (see the .cpp for the rules): 0, or -1 when
    // the path yields no instance (then nothing past the names is set).
    int InitHALInstance(std::u16string_view ownPath);

    // The device key's text value: REG_SZ or REG_EXPAND_SZ of at most 520 bytes, an even size ending in
    // NUL (an empty value reads as empty). E_FAIL for anything else, `value` then untouched.
    plat::HRESULT ReadDeviceKeyString(const char16_t* name, std::u16string& value);
    // A REG_DWORD of 4 bytes, else E_FAIL.
    plat::HRESULT ReadDeviceKeyDword(const char16_t* name, plat::DWORD& value);
    // REG_SZ with its NUL, or REG_DWORD, into the device key; E_FAIL on any failure (a null text included).
    plat::HRESULT WriteDeviceKeyString(const char16_t* name, const char16_t* text);
    plat::HRESULT WriteDeviceKeyDword(const char16_t* name, plat::DWORD value);

    // Registration of this instance's class only, whatever the arguments; the type library is never
    // registered. RegisterServer then writes the device key's values (SetCLSID).
    plat::HRESULT RegisterServer(plat::BOOL bRegTypeLib, const plat::CLSID* pCLSID);
    plat::HRESULT UnregisterServer(plat::BOOL bUnRegTypeLib, const plat::CLSID* pCLSID);
    plat::HRESULT SetCLSID();
    // The class script (102) and the application-id script (101), with this instance's replacements,
    // into the machine's or (per user) the current user's classes.
    plat::HRESULT UpdateRegistry(bool bRegister);
    plat::HRESULT UpdateRegistryAppId(bool bRegister);
    // The application id, its LocalService and permissions, and with `bService` the service.
    plat::HRESULT RegisterAppId(bool bService);
    // Removes the service, LocalService and the application id's keys.
    plat::HRESULT UnregisterAppId();
    plat::BOOL Install();
    // The service removal: TRUE when no service of the name is left.
    plat::BOOL Uninstall();
    plat::BOOL IsInstalled();
    // The process's COM security; S_OK whatever CoInitializeSecurity answered.
    plat::HRESULT InitializeSecurity();

    // The identity, read by the service's run and by tests.
    plat::LONG InstanceNumber() const { return m_nInstanceNumber; }
    const plat::CLSID& HalClsid() const { return m_HAL_CLSID; }
    const std::u16string& DeviceKey() const { return m_strDeviceKey; }
    const std::u16string& Module() const { return m_strMODULE; }
    const std::u16string& HalName() const { return m_strHAL_NAME; }
    const std::u16string& AppId() const { return m_strAPPID; }
    const std::u16string& HalClsidText() const { return m_strHAL_CLSID; }
    const std::u16string& InstanceNumberText() const { return m_strINSTANCE_NUMBER; }
    const std::u16string& TlbId() const { return m_strTLB_ID; }
    const std::u16string& ShortName() const { return m_strSHORT_NAME; }
    const std::u16string& CategoryId() const { return m_strZRN_HAL_CATEGORY_ID; }
    const std::u16string& LLDName() const { return m_strLLDName; }
    const std::u16string& FriendlyName() const { return m_strFriendlyName; }
    const std::u16string& DeviceInstanceID() const { return m_strDeviceInstanceID; }
    plat::HANDLE ExitEvent() const { return m_hExitEvent; }
    plat::DWORD ServiceThreadId() const { return m_dwServiceThreadId; }
    // The self-relative descriptor InitializeSecurity handed to COM; empty before.
    const std::vector<plat::BYTE>& ProcessSecurity() const { return m_ProcessSecurity; }

    // The service's run (service_handlers.cpp, device_present.cpp, message_loop.cpp).
    //
    // The service control handler: the dispatcher's thread. Device, power and session events and the
    // stop's notification are posted to the service thread, so no scanner is called here.
    plat::DWORD HandlerEx(plat::DWORD dwControl, plat::DWORD dwEventType, void* lpEventData, void* lpContext);
    // The console control handler: TRUE for a log-off only, so an interrupt ends a local server.
    plat::BOOL ConsoleHandlerRoutine(plat::DWORD dwCtrlType);
    // The device-present event of SymbolicName, manual reset and clear, that others may only wait for;
    // none when the name yields none.
    void CreateDevicePresentEvent();
    // Whether a present interface of the still-image class has a device key whose SymbolicName is ours.
    bool IsOnLine();
    // The loop of the service thread (recorded as such): one message and a wait of kLoopTurn ms for the
    // exit event or input per turn, the orphan sweep and the restore of its objects' names after an idle
    // turn. Ends on WM_QUIT or the exit event, having run the calls posted until then, and leaves a WM_QUIT
    // queued for the end steps.
    static constexpr plat::DWORD kLoopTurn = 2000;
    void RunMessageLoop();
    // An information entry of at most 255 characters under the service name.
    template <class... A>
    void LogEvent(const char16_t* format, const A&... args) {
        ReportEventText(plat::FormatW(format, args...));
    }
    // The state (and the exit code) into the service status, reported to the manager when a status handle
    // exists. Any thread: the handler and the service thread both report.
    void SetServiceStatus(plat::DWORD dwState);
    void SetServiceStatus(plat::DWORD dwState, plat::DWORD dwExitCode);
    plat::DWORD ServiceState();
    // The device notification of the control handler; null on failure. Replaceable (tests).
    virtual plat::HDEVNOTIFY RegisterDeviceNotification(plat::HANDLE recipient, const void* filter,
                                                        plat::DWORD flags);
    virtual plat::BOOL UnregisterDeviceNotification(plat::HDEVNOTIFY handle);
    plat::HANDLE DevicePresentEvent() const { return m_hDevicePresentEvent.get(); }

  protected:
    struct Client {
        IZRNHALScannerBase* scanner;
        std::shared_ptr<ScannerCalls> calls;
    };

    CServiceModuleBase& m_Service;

    // The fields, in their design order; the logging-mixin state is the base.
    std::vector<Client> m_ClientList;
    plat::CRITICAL_SECTION m_csClientList;
    plat::LONG m_nInstanceNumber = -1;
    plat::CLSID m_HAL_CLSID{};
    std::u16string m_strSymbolicName;
    std::u16string m_strDeviceInstanceID;
    std::u16string m_strMODULE;
    std::u16string m_strHAL_NAME;
    std::u16string m_strAPPID;
    std::u16string m_strHAL_CLSID;
    std::u16string m_strINSTANCE_NUMBER;
    std::u16string m_strTLB_ID;
    std::u16string m_strSHORT_NAME;
    std::u16string m_strZRN_HAL_CATEGORY_ID;
    std::u16string m_strDeviceKey;
    std::u16string m_strLLDName;
    std::u16string m_strFIRMWARE_UPDATER;
    std::u16string m_strFriendlyName;
    plat::DWORD m_dwSTI_ESC = 0;
    plat::HDEVNOTIFY m_hDevNotify = nullptr;
    plat::HANDLE m_hExitEvent = nullptr;
    std::atomic<plat::DWORD> m_dwServiceThreadId{0};
    plat::UniqueHandle m_hDevicePresentEvent;
    // Guards the service status, which the handler's thread and the service thread both change.
    plat::Mutex m_csStatus;
    // Set when the service's end steps begin: work posted to the service thread is dropped from then on.
    std::atomic<bool> m_bServiceEnding{false};
    std::vector<IZRNHALScannerBase*> m_ButtonGatingList;
    std::map<IZRNHALScannerBase*, plat::DWORD> m_ProcessIds;
    std::map<IZRNHALScannerBase*, plat::DWORD> m_SessionIds;
    plat::CRITICAL_SECTION m_csButtonGating;
    // The scan-flag lock is the scanners' scan-session lock: one object for the whole process.
    plat::Mutex& m_csScanFlag;
    TScanner* m_pServiceScanner = nullptr;

    // Whether the process of that id still runs, tested without waiting; false when it cannot be opened.
    // Replaceable (tests).
    virtual bool ProcessRuns(plat::DWORD processId);
    // The active console session's id. Replaceable (tests).
    virtual plat::DWORD ActiveConsoleSession();
    // Hands a status to the manager; called with the status lock held. Replaceable (tests).
    virtual void ReportServiceStatus(const plat::SERVICE_STATUS& status);
    // The scanner's serial number from the USB tree. Replaceable (tests).
    virtual std::u16string UsbSerialNumber(plat::WORD vendorId, plat::WORD productId,
                                           std::u16string_view driverKeyName);
    // The calling thread becomes the service thread, with its queue made, so that the work a control
    // posts before the loop runs waits there.
    void PrepareServiceThread();
    // Runs `call` on the service thread unless the service is ending by then; false when that thread has
    // no queue (the call is dropped then).
    bool PostToServiceThread(std::function<void()> call);

  private:
    // Whether the scanner's client still runs: through the process handle kept from the caller when
    // there is one, else by its recorded id; true for id 0.
    bool ClientRuns(IZRNHALScannerBase& scanner);
    // Ends the gating of `processId`'s entries and releases the scanner through its parent, under the
    // client-list lock, then destroys it unless a call is inside it. Service thread only.
    void ReleaseDeadClient(const Client& client, plat::DWORD processId);

    plat::RegistrationScope Scope() const;
    plat::HRESULT RunScript(std::u16string_view script, std::span<const plat::Replacement> replacements,
                            bool bRegister);
    // Owner and group = `owner` and `group`, DACL = the world with COM's execute right, self-relative.
    plat::HRESULT MakeComSecurity(void* owner, void* group, std::vector<plat::BYTE>& block);
    void MessageBox(const char16_t* text);
    // The device event's own steps on the dispatcher's thread: the arrival's serial and the
    // device-present event; whether the event concerns our device.
    bool DeviceEventSteps(plat::DWORD dwEventType, const std::u16string& name);
    void NoteArrival();
    void ReportEventText(std::u16string text);

    std::vector<plat::BYTE> m_ProcessSecurity;
    // A sweep posted to the service thread that has not started yet.
    std::atomic<bool> m_bSweepPosted{false};
};
