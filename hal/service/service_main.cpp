// The service's run: the start as a service or a local server, the service body, the handlers and the
// class object around the message loop.
#include <optional>
#include "hal/scanner/zrn_hal_kdx.h"
#include "hal/service/zrn_hal_kdx_service_module.h"
#include "platform/base/last_error.h"
#include "platform/com/apartment.h"
#include "platform/com/class_objects.h"
#include "platform/com/com_ptr.h"
#include "platform/com/local_server.h"
#include "platform/devices/device_interface_path.h"
#include "platform/devices/device_notification.h"
#include "platform/devices/process_device_match.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/message_queue.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_values.h"
#include "platform/registry/unique_key.h"
#include "support/model_usb_ids.h"
#include "support/traced_call.h"

namespace {

using plat::DWORD;
using plat::HRESULT;

// This is the control mask that RegisterHandlers puts into m_status before registering the
// handler, so the first status report carries it.
constexpr DWORD kAcceptedControls = 0xE7;
// This is the session state the service scanner is told at start when the device is already
// online.
constexpr DWORD kDeviceArrival = 0x8000;
// This is the session state the service scanner is told in EndService just before it is released.
constexpr DWORD kServiceStops = 0;
// The machine key is read by ButtonPollForbidden.
constexpr char16_t kZrnKey[] = u"software\\brantomel\\ZRN";

// The platform's error of the step that failed; a step that set none still reads as a failure.
DWORD FailureCode() {
    // A zero last error is replaced, so a failed step stored as an exit code never reads as
    // success.
    const DWORD error = plat::GetLastError();
    return error != 0 ? error : plat::ERROR_INVALID_FUNCTION;
}

}  // namespace

// When the application id names a local service, the dispatcher blocks until the service stops,
// and ServiceMain runs the service on the dispatcher's thread. The result is then the stored Win32
// exit code, cast to HRESULT. Otherwise the same class-object loop runs here, on the calling
// thread, as a local server.
HRESULT CZRNHALKDXServiceModule::Start(int nShowCmd) {
    m_bService = HasLocalService();
    if (m_bService) {
        plat::SERVICE_TABLE_ENTRYW table[] = {{m_szServiceName, &CZRNHALKDXServiceModule::_ServiceMain},
                                              {nullptr, nullptr}};
        if (!plat::StartServiceCtrlDispatcherW(table)) m_status.dwWin32ExitCode = FailureCode();
        return static_cast<HRESULT>(m_status.dwWin32ExitCode);
    }
    PrepareServiceThread();
    // The driver object is created only once, on the first path that needs it.
    if (!m_Driver) m_Driver.emplace(m_strLLDName);
    SetServiceModule(this);
    const HRESULT hr = PreMessageLoop(nShowCmd);
    // S_FALSE (no class served) skips the loop but still counts as success, so PostMessageLoop
    // runs.
    if (hr == plat::S_OK) RunMessageLoop();
    if (SUCCEEDED(hr)) PostMessageLoop();
    return hr;
}

void CZRNHALKDXServiceModule::ServiceMain(DWORD dwArgc, plat::LPWSTR* lpszArgv) {
    TracedCall trace(*this, u"CZRNHALScannerServiceModule::ServiceMain");
    // When there is no first argument, an empty string is traced instead of a null pointer.
    const char16_t* first = dwArgc > 0 && lpszArgv && lpszArgv[0] ? lpszArgv[0] : u"";
    trace.input(TraceResult(), u"DWORD dwArgc = 0x%08X, LPTSTR* lpszArgv = %s", dwArgc, first);
    // Controls that arrive before the loop runs post their work to this thread's queue.
    PrepareServiceThread();
    // The device set and the notifications of the machine's USB devices mean the model served here.
    plat::setProcessDeviceMatch({kKdxVendorId, kKdxProductId});
    if (!RegisterHandlers()) {
        // Without a status handle nothing can be reported to the service manager, so the service
        // just returns.
        if (m_hServiceStatus) EndService(false, FailureCode());
        return;
    }
    // reportStart in PreMessageLoop moves the status to RUNNING only from this pending state.
    SetServiceStatus(plat::SERVICE_START_PENDING, 0);

    // No managed runtime is ever loaded here, so an apartment of another kind is never accepted.
    const HRESULT init = plat::CoInitialize(nullptr);
    if (FAILED(init)) {
        // CoUninitialize is skipped because the apartment was never entered.
        EndService(false, static_cast<DWORD>(init));
        return;
    }
    // Here the service never lingers after its last client, so PreMessageLoop builds no
    // DelayedShutdown or monitor thread.
    m_bDelayShutdown = false;

    // The flag is read before any scanner exists. When polling is forbidden, no service scanner is
    // created at all.
    const bool noButtonPoll = ButtonPollForbidden();
    CreateDevicePresentEvent();
    const bool online = IsOnLine();
    if (online && m_hDevicePresentEvent) plat::SetEvent(m_hDevicePresentEvent.get());

    if (!m_Driver) m_Driver.emplace(m_strLLDName);
    SetServiceModule(this);
    if (!noButtonPoll) {
        m_pServiceScanner = CreateServiceScanner();
        // A device that is present at start is announced to the new scanner at once.
        if (online && m_pServiceScanner) m_pServiceScanner->SessionStateChanged(kDeviceArrival);
    }

    const HRESULT hr = PreMessageLoop(0);
    if (hr == plat::S_OK) RunMessageLoop();
    if (SUCCEEDED(hr)) PostMessageLoop();
    // The HRESULT becomes the exit code: S_OK gives 0 and S_FALSE gives 1.
    EndService(true, static_cast<DWORD>(hr));
}

// Teardown follows a fixed order: set the flag, leave COM, unregister device notifications, stop
// the scanner, reset the event. SERVICE_STOPPED is reported last.
void CZRNHALKDXServiceModule::EndService(bool bCoInitialized, DWORD dwExitCode) {
    // Work posted from now on would meet a service scanner that is stopping or gone.
    m_bServiceEnding = true;
    if (bCoInitialized) plat::CoUninitialize();
    if (m_hDevNotify) {
        UnregisterDeviceNotification(m_hDevNotify);
        m_hDevNotify = nullptr;
    }
    // The pointer is cleared before any delete, so nothing reaches the scanner through the module
    // afterwards.
    if (CZRNHALScanner* scanner = m_pServiceScanner) {
        scanner->SessionStateChanged(kServiceStops);
        m_pServiceScanner = nullptr;
        // A thread that did not stop still uses its scanner: it stays until the process ends.
        if (!scanner->ThreadAbandoned()) delete scanner;
    }
    m_hDevicePresentEvent.reset();
    SetServiceStatus(plat::SERVICE_STOPPED, dwExitCode);
}

plat::BOOL CZRNHALKDXServiceModule::RegisterHandlers() {
    bool registered = false;
    TracedCall trace(*this, u"CZRNHALServiceModuleT::RegisterHandlers");
    trace.input(&registered);
    // LogEvent can change the last error, so the failing step's error is saved and restored. The
    // caller's FailureCode then reports the right step.
    const auto fail = [this](const char16_t* entry) {
        const DWORD error = FailureCode();
        LogEvent(entry);
        plat::SetLastError(error);
        return plat::FALSE;
    };
    // The mask is set before the handler is registered, so every status report made after
    // registration carries it.
    m_status.dwControlsAccepted = kAcceptedControls;
    m_hServiceStatus =
        RegisterServiceCtrlHandlerEx(m_szServiceName, &CZRNHALKDXServiceModule::_HandlerEx, nullptr);
    if (!m_hServiceStatus) return fail(u"HandlerEx is not installed");
    if (!SetConsoleCtrlHandler(&CZRNHALKDXServiceModule::_ConsoleHandlerRoutine, plat::TRUE))
        return fail(u"ConsoleCtrlHandler is not installed");
    plat::DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = plat::DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = plat::GUID_DEVINTERFACE_IMAGE;
    // Notifications are delivered to the service status handle and reach _HandlerEx. The filter
    // admits only image device interfaces.
    m_hDevNotify = RegisterDeviceNotification(reinterpret_cast<plat::HANDLE>(m_hServiceStatus), &filter,
                                              plat::DEVICE_NOTIFY_SERVICE_HANDLE);
    if (!m_hDevNotify) return fail(u"DeviceNotificationHandler is not installed");
    registered = true;
    return plat::TRUE;
}

HRESULT CZRNHALKDXServiceModule::PreMessageLoop(int) {
    HRESULT hr = plat::S_OK;
    if (m_bService) {
        // COM security is set up only in service mode.
        hr = InitializeSecurity();
        if (FAILED(hr)) return hr;
    }
    // Of the ten classes only this instance's is served.
    std::optional<std::size_t> row;
    // The first row whose class id equals m_HAL_CLSID supplies the create function.
    for (std::size_t n = 0; n < ZRNHALInstanceTable.size() && !row; ++n)
        if (ZRNHALKDXClassId(n) == m_HAL_CLSID) row = n;
    if (!row) {
        m_bDelayShutdown = false;
        // With no matching row, nothing is registered. S_FALSE makes the callers skip the message
        // loop.
        return plat::S_FALSE;
    }
    plat::ComPtr<plat::IClassFactory> factory;
    hr = plat::getClassFactory(ZRNHALKDXCreateFunction(*row), plat::IID_IClassFactory, factory.outVoid());
    if (FAILED(hr)) return hr;
    if (m_bDelayShutdown) {
        // When delayed shutdown is on, the object hooks count created and released objects in the
        // DelayedShutdown.
        m_pDelayedShutdown = std::make_unique<DelayedShutdown>(m_dwTimeOut);
        DelayedShutdown* shutdown = m_pDelayedShutdown.get();
        plat::setServerObjectHooks([shutdown] { shutdown->ObjectCreated(); },
                                   [shutdown] { shutdown->ObjectReleased(); });
    }
    // While suspended, clients cannot activate the class. CoResumeClassObjects opens it only after
    // RUNNING has been reported.
    hr = plat::CoRegisterClassObject(m_HAL_CLSID, factory.get(), plat::CLSCTX_LOCAL_SERVER,
                                     plat::REGCLS_MULTIPLEUSE | plat::REGCLS_SUSPENDED, &m_dwClassCookie);
    if (FAILED(hr)) {
        // The cookie is cleared so that PostMessageLoop revokes nothing, but it still clears the
        // hooks and the DelayedShutdown.
        m_dwClassCookie = 0;
        PostMessageLoop();
        return hr;
    }
    const auto reportStart = [this] {
        if (!m_bService || ServiceState() != plat::SERVICE_START_PENDING) return;
        LogEvent(u"Service started/resumed");
        SetServiceStatus(plat::SERVICE_RUNNING);
    };
    if (m_bDelayShutdown) {
        // The monitor thread is created only when the DelayedShutdown starts. Either failure ends
        // in E_FAIL after cleanup.
        if (m_pDelayedShutdown->Start())
            m_hMonitor.reset(
                plat::CreateThread(nullptr, 0, &CZRNHALKDXServiceModule::MonitorShutdown, this, 0, nullptr));
        if (m_hMonitor) plat::SetThreadDescription(m_hMonitor.get(), u"kdx-shutdown");
        if (!m_hMonitor) {
            PostMessageLoop();
            return plat::E_FAIL;
        }
        reportStart();
        hr = plat::CoResumeClassObjects();
        if (FAILED(hr)) {
            // The event is signalled so the monitor posts WM_QUIT and exits. The wait is bounded
            // at twice the timeout, for example 10000 ms for the default 5000.
            plat::SetEvent(m_pDelayedShutdown->Event());
            plat::WaitForSingleObject(m_hMonitor.get(), m_dwTimeOut * 2);
        }
    } else {
        reportStart();
        hr = plat::CoResumeClassObjects();
    }
    if (FAILED(hr)) PostMessageLoop();
    return hr;
}

// The cookie and pointer are cleared after use, so a second call finds nothing left to undo.
void CZRNHALKDXServiceModule::PostMessageLoop() {
    if (m_dwClassCookie != 0) {
        plat::CoRevokeClassObject(m_dwClassCookie);
        m_dwClassCookie = 0;
    }
    if (!m_pDelayedShutdown) return;
    // The hooks are removed before the DelayedShutdown is destroyed, because they hold a raw
    // pointer to it.
    plat::setServerObjectHooks(nullptr, nullptr);
    // A loop that ended otherwise leaves the monitor waiting.
    if (m_hMonitor) {
        plat::SetEvent(m_pDelayedShutdown->Event());
        plat::WaitForSingleObject(m_hMonitor.get(), plat::INFINITE);
        m_hMonitor.reset();
    }
    m_pDelayedShutdown.reset();
}

// This runs on its own thread. The WM_QUIT it posts ends RunMessageLoop on the thread whose id
// PrepareServiceThread recorded.
DWORD CZRNHALKDXServiceModule::MonitorShutdown(void* self) {
    auto* module = static_cast<CZRNHALKDXServiceModule*>(self);
    plat::WaitForSingleObject(module->m_pDelayedShutdown->Event(), plat::INFINITE);
    plat::PostThreadMessageW(module->m_dwServiceThreadId, plat::WM_QUIT, 0, 0);
    return 0;
}

bool CZRNHALKDXServiceModule::ButtonPollForbidden() {
    plat::UniqueKey key;
    // A missing or unreadable key leaves button polling allowed.
    if (plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, kZrnKey, 0, plat::KEY_READ, key.out()) != 0)
        return false;
    // Only the exact kNoButtonPoll value forbids polling; any other value allows it.
    return plat::queryDwordValue(key.get(), u"NoButtonPoll") == kNoButtonPoll;
}

plat::SERVICE_STATUS_HANDLE CZRNHALKDXServiceModule::RegisterServiceCtrlHandlerEx(
    const char16_t* serviceName, plat::LPHANDLER_FUNCTION_EX handler, void* context) {
    return plat::RegisterServiceCtrlHandlerExW(serviceName, handler, context);
}

plat::BOOL CZRNHALKDXServiceModule::SetConsoleCtrlHandler(plat::PHANDLER_ROUTINE handler, plat::BOOL add) {
    return plat::SetConsoleCtrlHandler(handler, add);
}

CZRNHALScanner* CZRNHALKDXServiceModule::CreateServiceScanner() {
    // The module owns the raw pointer, and EndService deletes it unless the scanner's thread was
    // abandoned.
    return new CZRNHALScanner(this, m_strSymbolicName, m_strLLDName, m_strFIRMWARE_UPDATER, true);
}
