#pragma once
#include <string_view>
#include "hal/scanner/zrn_hal_scanner.h"
#include "hal/service/service_module_base.h"
#include "hal/service/zrn_hal_service_module_t.h"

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
    // The start: as a service when the application id has LocalService, else as a local server. The run
    // itself is not built yet: it logs and answers E_NOTIMPL.
    plat::HRESULT Start(int nShowCmd);
    // Whether HKCR\AppID\{APPID} has LocalService.
    bool HasLocalService();

    // What the entry points forward to; the service's run gives them their work.
    void ServiceMain(plat::DWORD dwArgc, plat::LPWSTR* lpszArgv);
    plat::DWORD HandlerEx(plat::DWORD dwControl, plat::DWORD dwEventType, void* lpEventData, void* lpContext);
    plat::BOOL ConsoleHandlerRoutine(plat::DWORD dwCtrlType);

    // The entry points handed to the platform: the service main function, the control handler and the
    // console control handler, each forwarding to Instance().
    static void _ServiceMain(plat::DWORD dwArgc, plat::LPWSTR* lpszArgv);
    static plat::DWORD _HandlerEx(plat::DWORD dwControl, plat::DWORD dwEventType, void* lpEventData,
                                  void* lpContext);
    static plat::BOOL _ConsoleHandlerRoutine(plat::DWORD dwCtrlType);
};
