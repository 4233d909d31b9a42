#pragma once
#include <memory>
#include <optional>
#include <string_view>
#include "hal/scanner/zrn_hal_scanner.h"
#include "hal/service/delayed_shutdown.h"
#include "hal/service/service_module_base.h"
#include "hal/service/zrn_hal_service_module_t.h"
#include "lld/contract/driver_library.h"
#include "platform/kernel/console_control.h"

// The one module object of the service process KDXHJ: the service module and the HAL module over the
// service's scanner class. Main thread, except where a member says otherwise.
class CZRNHALKDXServiceModule : public CServiceModuleBase, public CZRNHALServiceModuleT<CZRNHALScanner> {
  public:
    CZRNHALKDXServiceModule();
    ~CZRNHALKDXServiceModule() override;

    // The newest module object of the process, for the entry points handed to the platform.
    static CZRNHALKDXServiceModule* Instance();

    // Puts the maker's common-files folder on PATH and derives the identity from the executable's own path
    // (at most 260 characters): 0, or -1 when it yields none.
    int InitHALInstance();
    using CZRNHALServiceModuleT<CZRNHALScanner>::InitHALInstance;

    // The process after a successful InitHALInstance: the first switch of the command line does its work
    // and its HRESULT is the exit code; without a known switch the module starts.
    int WinMain(std::u16string_view commandLine, int nShowCmd);
    // Finds the first switch (after '-' or '/', any case): false with its work's result in `hr`, true when
    // the process is to start (no switch, or one that is not known, as "-Embedding").
    bool ParseCommandLine(std::u16string_view commandLine, plat::HRESULT& hr);
    // The registration switches.
    plat::HRESULT RegServer();
    plat::HRESULT UnregServer();
    plat::HRESULT Service();
    // The start: as a service through the control dispatcher when the application id has LocalService
    // (the service's exit code is the result), else as a local server on this thread: the pre-loop, the
    // loop and the post-loop step (the pre-loop's result).
    plat::HRESULT Start(int nShowCmd);
    // Whether HKCR\AppID\{APPID} has LocalService.
    bool HasLocalService();

    // The service's run (service_main.cpp).
    //
    // The service body, on the service thread the dispatcher made: from START_PENDING to STOPPED.
    void ServiceMain(plat::DWORD dwArgc, plat::LPWSTR* lpszArgv);
    // The control handler, the console handler and the device notification; FALSE at the first that
    // cannot be installed, with its event-log entry.
    plat::BOOL RegisterHandlers();
    // This instance's class object registered (suspended) and published, the start reported, and in a
    // local server the shutdown monitor running: S_OK to run the loop, S_FALSE when no class is this
    // instance's, else the failure (nothing stays registered).
    plat::HRESULT PreMessageLoop(int nShowCmd);
    // The class object revoked, and a local server's monitor and delayed shutdown ended.
    void PostMessageLoop();
    // The value NoButtonPoll that forbids the service scanner: 30964.
    static constexpr plat::DWORD kNoButtonPoll = 30964;
    // Whether HKLM\software\brantomel\ZRN has NoButtonPoll = 30964.
    static bool ButtonPollForbidden();

    // The entry points handed to the platform: the service main function, the control handler and the
    // console control handler, each forwarding to Instance().
    static void _ServiceMain(plat::DWORD dwArgc, plat::LPWSTR* lpszArgv);
    static plat::DWORD _HandlerEx(plat::DWORD dwControl, plat::DWORD dwEventType, void* lpEventData,
                                  void* lpContext);
    static plat::BOOL _ConsoleHandlerRoutine(plat::DWORD dwCtrlType);

  protected:
    // The platform's handler registrations. Replaceable (tests of their failures).
    virtual plat::SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerEx(const char16_t* serviceName,
                                                                     plat::LPHANDLER_FUNCTION_EX handler,
                                                                     void* context);
    virtual plat::BOOL SetConsoleCtrlHandler(plat::PHANDLER_ROUTINE handler, plat::BOOL add);
    // The service scanner of the device. Replaceable (tests).
    virtual CZRNHALScanner* CreateServiceScanner();

  private:
    // ServiceMain's end steps after the handlers were installed, with STOPPED and `dwExitCode` reported.
    void EndService(bool bCoInitialized, plat::DWORD dwExitCode);
    // The shutdown monitor: waits for the delayed shutdown, then ends the loop of the thread that runs it.
    static plat::DWORD MonitorShutdown(void* self);

    // The driver stays loaded from before the first scanner to the end of the process.
    std::optional<DriverLibrary> m_Driver;
    plat::DWORD m_dwClassCookie = 0;
    std::unique_ptr<DelayedShutdown> m_pDelayedShutdown;
    plat::UniqueHandle m_hMonitor;
};
