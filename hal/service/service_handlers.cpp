// The service's control and console handlers, the device events and how they reach the scanners.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include "hal/scanner/scanner_calls.h"
#include "hal/scanner/zrn_hal_scanner.h"
#include "hal/service/usb_serial_number.h"
#include "hal/service/zrn_hal_service_module_t.h"
#include "platform/base/ascii_case.h"
#include "platform/base/process_ids.h"
#include "platform/devices/device_interface_path.h"
#include "platform/devices/session_notification.h"
#include "platform/kernel/console_control.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/message_queue.h"
#include "platform/service/event_log.h"
#include "support/traced_call.h"

namespace {

using plat::DWORD;

// HandlerEx returns this for the controls it refuses: 6 to 10 and any control it does not know.
constexpr DWORD kResultCallNotImplemented = 120;
// ReportEventText cuts every entry to this many characters.
constexpr std::size_t kMaxEventText = 255;
// NotifyAllLLDs receives a power event as this base plus the event type, for example
// PBT_APMSUSPEND (4) arrives as 0x4004.
constexpr DWORD kPowerEventBase = 0x4000;
// Remote as the device key holds it: 0 a local device with a serial number, 1 one without; 2 stands for
// a value that cannot be read.
constexpr DWORD kRemoteUnreadable = 2;

// The low 32 bits of a pointer, as the data lines print it.
DWORD PointerBits(const void* p) {
    // The trace prints pointers with %08X, so only the low half of a 64-bit pointer is shown.
    return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(p));
}

// The interface name a device notification carries: only a device-interface block of the still-image
// class names one, and the name ends at its NUL or at the block's end, whichever comes first.
std::u16string InterfaceName(const void* eventData) {
    // A null block, another device type or another interface class all give an empty name, which
    // DeviceEventSteps treats as not this device's.
    if (!eventData) return {};
    const auto* block = static_cast<const plat::DEV_BROADCAST_DEVICEINTERFACE_W*>(eventData);
    // The size check also keeps the subtraction below from wrapping around when dbcc_size is
    // smaller than the name offset.
    if (block->dbcc_devicetype != plat::DBT_DEVTYP_DEVICEINTERFACE ||
        block->dbcc_size < plat::kDeviceInterfaceNameOffset ||
        block->dbcc_classguid != plat::GUID_DEVINTERFACE_IMAGE)
        return {};
    // For example, a block 40 bytes longer than the name offset holds at most 20 characters, so a
    // name without a NUL is cut at 20.
    const std::size_t capacity = (block->dbcc_size - plat::kDeviceInterfaceNameOffset) / sizeof(char16_t);
    const char16_t* name = block->dbcc_name;
    return std::u16string(name, std::find(name, name + capacity, u'\0'));
}

// Only arrival, completed removal and failed query-remove go on to the scanners' session
// notification. Every device event is still forwarded through ForwardDeviceEvent.
bool IsNotifiedDeviceEvent(DWORD eventType) {
    return eventType == plat::DBT_DEVICEARRIVAL || eventType == plat::DBT_DEVICEREMOVECOMPLETE ||
           eventType == plat::DBT_DEVICEQUERYREMOVEFAILED;
}

// The entries of the session changes, by type; the remote ones only log, the others notify the scanners.
constexpr const char16_t* kSessionEntries[] = {
    nullptr,
    u"WTS_CONSOLE_CONNECT",
    u"WTS_CONSOLE_DISCONNECT",
    u"WTS_REMOTE_CONNECT",
    u"WTS_REMOTE_DISCONNECT",
    u"WTS_SESSION_LOGON",
    u"WTS_SESSION_LOGOFF",
    u"WTS_SESSION_LOCK",
    u"WTS_SESSION_UNLOCK",
};

// Type 0 and any type past the table's end give null, and HandlerEx ignores those.
const char16_t* SessionEntry(DWORD eventType) {
    return eventType < std::size(kSessionEntries) ? kSessionEntries[eventType] : nullptr;
}

}  // namespace

// Runs on the thread that delivers service controls. The module's own state changes happen here,
// while anything that reaches the scanners is posted to the service thread. It returns 0 for a
// handled control and kResultCallNotImplemented for a refused one; lpContext is only traced.
template <class TScanner>
DWORD CZRNHALServiceModuleT<TScanner>::HandlerEx(DWORD dwControl, DWORD dwEventType, void* lpEventData,
                                                 void* lpContext) {
    DWORD rc = 0;
    TracedCall trace(*this, u"CZRNHALServiceModuleT::HandlerEx");
    trace.input(&rc,
                u"DWORD dwOpcode = 0x%08X,  DWORD dwEventType = 0x%08X, LPVOID lpEventData = 0x%08X, LPVOID "
                u"lpContext = 0x%08X",
                dwControl, dwEventType, PointerBits(lpEventData), PointerBits(lpContext));
    trace.outputs({{u"rc = 0x%08X", &rc, PARAM_ULONG}});
    switch (dwControl) {
        case plat::SERVICE_CONTROL_STOP:
            // Posted before WM_QUIT, so the message loop runs this notification before it ends.
            PostToServiceThread([this] { NotifyAllLLDs(0); });
            SetServiceStatus(plat::SERVICE_STOP_PENDING);
            // With no service thread id yet there is no queue to post to, and only the exit event
            // is left to stop the loop.
            if (m_dwServiceThreadId != 0) plat::PostThreadMessageW(m_dwServiceThreadId, plat::WM_QUIT, 0, 0);
            // The event also wakes the loop from its wait, so the stop does not have to wait for a
            // loop turn.
            if (m_hExitEvent) plat::SetEvent(m_hExitEvent);
            break;
        // Accepted with result 0, without any change of state.
        case plat::SERVICE_CONTROL_PAUSE:
        case plat::SERVICE_CONTROL_CONTINUE:
            break;
        case plat::SERVICE_CONTROL_INTERROGATE:
            // Reports the current state again, unchanged.
            SetServiceStatus(ServiceState());
            break;
        // Shutdown only sets the exit event: it reports no stop-pending status and does not notify
        // the scanners.
        case plat::SERVICE_CONTROL_SHUTDOWN:
            if (m_hExitEvent) plat::SetEvent(m_hExitEvent);
            break;
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
            rc = kResultCallNotImplemented;
            break;
        case plat::SERVICE_CONTROL_DEVICEEVENT: {
            // The name stays empty for any block other than an image-class interface, and such an
            // event is still forwarded, with the empty name.
            std::u16string name = InterfaceName(lpEventData);
            // Runs here on the handler's thread, so the present event already shows the change
            // before the posted call reaches the scanners.
            const bool ours = DeviceEventSteps(dwEventType, name);
            const bool notify = ours && IsNotifiedDeviceEvent(dwEventType);
            // The name is moved into the call because the call runs later, on another thread.
            PostToServiceThread([this, dwEventType, name = std::move(name), notify] {
                ForwardDeviceEvent(dwEventType, name, m_HAL_CLSID);
                if (notify) NotifyAllLLDs(dwEventType);
            });
            break;
        }
        case plat::SERVICE_CONTROL_POWEREVENT:
            // Only suspend and the two resume events are passed on; every other power event is
            // dropped with result 0.
            if (dwEventType == plat::PBT_APMSUSPEND || dwEventType == plat::PBT_APMRESUMECRITICAL ||
                dwEventType == plat::PBT_APMRESUMEAUTOMATIC)
                PostToServiceThread([this, dwEventType] { NotifyAllLLDs(kPowerEventBase + dwEventType); });
            break;
        case plat::SERVICE_CONTROL_SESSIONCHANGE:
            // Remote connects and disconnects are only logged; the other known session types also
            // reach the scanners.
            if (const char16_t* entry = SessionEntry(dwEventType)) {
                if (dwEventType != plat::WTS_REMOTE_CONNECT && dwEventType != plat::WTS_REMOTE_DISCONNECT)
                    PostToServiceThread([this, dwEventType] { NotifyAllLLDs(dwEventType); });
                LogEvent(entry);
            }
            break;
        default:
            // Any unknown control is logged and refused.
            LogEvent(u"Bad service request");
            rc = kResultCallNotImplemented;
            break;
    }
    return rc;
}

// The device event's steps that are the module's own; the scanners hear of it on the service thread.
template <class TScanner>
bool CZRNHALServiceModuleT<TScanner>::DeviceEventSteps(DWORD dwEventType, const std::u16string& name) {
    if (name.empty()) return false;
    // The name must contain "USB" or "usb" exactly in one of those two cases, so "Usb" fails this
    // test, and must equal the symbolic name ignoring ASCII case. A name can also match the device
    // instance id when one was read.
    const bool byUsbName =
        (name.find(u"USB") != std::u16string::npos || name.find(u"usb") != std::u16string::npos) &&
        plat::equalsIgnoringAsciiCase(name, m_strSymbolicName);
    const bool byInstance =
        !m_strDeviceInstanceID.empty() && plat::equalsIgnoringAsciiCase(name, m_strDeviceInstanceID);
    if (!byUsbName && !byInstance) return false;
    // Arrival writes the device-key values first and then sets the present event. Completed
    // removal resets the event. Other matching types change nothing but still return true.
    if (dwEventType == plat::DBT_DEVICEARRIVAL) {
        NoteArrival();
        if (m_hDevicePresentEvent) plat::SetEvent(m_hDevicePresentEvent.get());
    } else if (dwEventType == plat::DBT_DEVICEREMOVECOMPLETE) {
        if (m_hDevicePresentEvent) plat::ResetEvent(m_hDevicePresentEvent.get());
    }
    return true;
}

// The arrival's serial number and whether the device is remote, into the device key. Write failures are
// of no consequence: the values are read again at the next arrival.
template <class TScanner>
void CZRNHALServiceModuleT<TScanner>::NoteArrival() {
    // Without a driver key name there is no scanner to tell apart, and nothing to write to.
    const std::size_t brace = m_strDeviceKey.find(u'{');
    if (brace == std::u16string::npos) return;
    std::u16string serial;
    // The driver key name passed on is the part of the device key from its first brace to the end.
    if (const auto ids = plat::usbIdsAtFirstVid(m_strSymbolicName))
        serial =
            UsbSerialNumber(static_cast<plat::WORD>(ids->vendorId), static_cast<plat::WORD>(ids->productId),
                            std::u16string_view(m_strDeviceKey).substr(brace));
    std::u16string stored;
    ReadDeviceKeyString(u"SerialNumber", stored);
    // The serial number is written, in lower case, only when it differs from the stored one
    // ignoring case, so "AB12" against a stored "ab12" writes nothing.
    if (!serial.empty() && !plat::equalsIgnoringAsciiCase(serial, stored))
        WriteDeviceKeyString(u"SerialNumber", plat::asciiLowered(serial).c_str());
    DWORD remote = kRemoteUnreadable;
    // A failed read may have changed the value, so it is set back to 2, which differs from both 0
    // and 1 and makes the write below happen.
    if (FAILED(ReadDeviceKeyDword(u"Remote", remote))) remote = kRemoteUnreadable;
    // A serial number gives Remote 0 and none gives Remote 1; each is written only when the stored
    // value differs.
    if (!serial.empty() && remote != 0)
        WriteDeviceKeyDword(u"Remote", 0);
    else if (serial.empty() && remote != 1)
        WriteDeviceKeyDword(u"Remote", 1);
}

template <class TScanner>
void CZRNHALServiceModuleT<TScanner>::ForwardDeviceEvent(DWORD eventType, std::u16string_view name,
                                                         const plat::CLSID&) {
    if (!m_pServiceScanner) return;
    // Copied into an owning string because a view need not end in the NUL that c_str() provides.
    const std::u16string text(name);
    m_pServiceScanner->DeviceEvent(eventType, text.c_str());
}

template <class TScanner>
void CZRNHALServiceModuleT<TScanner>::NotifyAllLLDs(DWORD event) {
    // The service's own scanner is told first, and only a console connect also updates button
    // polling; after that come the listed clients.
    if (m_pServiceScanner) {
        m_pServiceScanner->SessionStateChanged(event);
        if (event == plat::WTS_CONSOLE_CONNECT) UpdateButtonPolling();
    }
    plat::CriticalSectionLock lock(m_csClientList);
    // A call inside a scanner may pump, and a release nested there changes the list: walk a copy, and
    // skip whoever has left it meanwhile.
    const std::vector<Client> clients = m_ClientList;
    for (const Client& client : clients) {
        // Clients are matched by scanner pointer, so an entry removed during an earlier client's
        // call is skipped.
        const bool listed =
            std::any_of(m_ClientList.begin(), m_ClientList.end(),
                        [&client](const Client& other) { return other.scanner == client.scanner; });
        if (!listed) continue;
        IZRNHALScannerBase* scanner = client.scanner;
        // Without a calls object, the scanner is called directly. When a call is already running,
        // the notice is queued behind it; otherwise the Scope is held for the length of the call.
        if (!client.calls) {
            scanner->SessionStateChanged(event);
        } else if (client.calls->InCall()) {
            // Its destruction, if it comes, is posted behind this.
            client.calls->Post([scanner, event] { scanner->SessionStateChanged(event); });
        } else {
            const ScannerCalls::Scope scope = client.calls->Enter();
            scanner->SessionStateChanged(event);
        }
    }
}

// Returns TRUE only for logoff, which marks that event as handled; every other control type
// returns FALSE, so the next handler in the chain sees it.
template <class TScanner>
plat::BOOL CZRNHALServiceModuleT<TScanner>::ConsoleHandlerRoutine(DWORD dwCtrlType) {
    plat::BOOL handled = plat::FALSE;
    TracedCall trace(*this, u"CZRNHALServiceModuleT::ConsoleHandlerRoutine");
    trace.input(TraceResult(), u"DWORD dwCtrlType = 0x%08X", dwCtrlType);
    LogEvent(u"ConsoleHandlerRoutine dwCtrlType:%08X", dwCtrlType);
    if (dwCtrlType == plat::CTRL_LOGOFF_EVENT) {
        LogEvent(u"CTRL_LOGOFF_EVENT");
        handled = plat::TRUE;
    }
    return handled;
}

template <class TScanner>
void CZRNHALServiceModuleT<TScanner>::SetServiceStatus(DWORD dwState) {
    // Both overloads and ServiceState take m_csStatus, so a state change and its report are never
    // interleaved with another thread's.
    plat::MutexLock lock(m_csStatus);
    m_Service.m_status.dwCurrentState = dwState;
    ReportServiceStatus(m_Service.m_status);
}

template <class TScanner>
void CZRNHALServiceModuleT<TScanner>::SetServiceStatus(DWORD dwState, DWORD dwExitCode) {
    plat::MutexLock lock(m_csStatus);
    m_Service.m_status.dwCurrentState = dwState;
    // Unlike the one-argument overload, this one also replaces the exit code that later reports
    // carry.
    m_Service.m_status.dwWin32ExitCode = dwExitCode;
    ReportServiceStatus(m_Service.m_status);
}

template <class TScanner>
DWORD CZRNHALServiceModuleT<TScanner>::ServiceState() {
    plat::MutexLock lock(m_csStatus);
    return m_Service.m_status.dwCurrentState;
}

template <class TScanner>
void CZRNHALServiceModuleT<TScanner>::ReportServiceStatus(const plat::SERVICE_STATUS& status) {
    // Without a status handle the new state is only stored, never reported.
    if (m_Service.m_hServiceStatus) plat::SetServiceStatus(m_Service.m_hServiceStatus, &status);
}

template <class TScanner>
plat::HDEVNOTIFY CZRNHALServiceModuleT<TScanner>::RegisterDeviceNotification(plat::HANDLE recipient,
                                                                             const void* filter,
                                                                             DWORD flags) {
    return plat::RegisterDeviceNotificationW(recipient, filter, flags);
}

template <class TScanner>
plat::BOOL CZRNHALServiceModuleT<TScanner>::UnregisterDeviceNotification(plat::HDEVNOTIFY handle) {
    return plat::UnregisterDeviceNotification(handle);
}

template <class TScanner>
std::u16string CZRNHALServiceModuleT<TScanner>::UsbSerialNumber(plat::WORD vendorId, plat::WORD productId,
                                                                std::u16string_view driverKeyName) {
    return GetUsbSerialNumber(vendorId, productId, driverKeyName);
}

// The event log copies every entry to standard error, which is the console of a local server run from a
// shell: the entry is written once.
template <class TScanner>
void CZRNHALServiceModuleT<TScanner>::ReportEventText(std::u16string text) {
    // Anything longer than kMaxEventText characters is cut before it is logged.
    if (text.size() > kMaxEventText) text.resize(kMaxEventText);
    // The source is registered under the service name for each entry and deregistered after it; if
    // registration fails, the entry is dropped.
    const plat::HANDLE source = plat::RegisterEventSourceW(nullptr, m_Service.ServiceName());
    if (!source) return;
    const char16_t* strings[] = {text.c_str()};
    plat::ReportEventW(source, plat::EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
    plat::DeregisterEventSource(source);
}

template <class TScanner>
void CZRNHALServiceModuleT<TScanner>::PrepareServiceThread() {
    plat::MSG message;
    // The peek creates the thread's message queue before the id is published, so posts to that id
    // can succeed as soon as it is nonzero.
    plat::PeekMessageW(&message, nullptr, 0, 0, plat::PM_NOREMOVE);
    m_dwServiceThreadId = plat::GetCurrentThreadId();
}

template <class TScanner>
bool CZRNHALServiceModuleT<TScanner>::PostToServiceThread(std::function<void()> call) {
    const DWORD thread = m_dwServiceThreadId;
    return thread != 0 && plat::postThreadCall(thread, [this, call = std::move(call)] {
               if (!m_bServiceEnding) call();
           });
}

// These instantiations are the only ones that exist for callers, because the bodies are defined in
// this file.
template DWORD CZRNHALServiceModuleT<CZRNHALScanner>::HandlerEx(DWORD, DWORD, void*, void*);
template bool CZRNHALServiceModuleT<CZRNHALScanner>::DeviceEventSteps(DWORD, const std::u16string&);
template void CZRNHALServiceModuleT<CZRNHALScanner>::NoteArrival();
template void CZRNHALServiceModuleT<CZRNHALScanner>::ForwardDeviceEvent(DWORD, std::u16string_view,
                                                                        const plat::CLSID&);
template void CZRNHALServiceModuleT<CZRNHALScanner>::NotifyAllLLDs(DWORD);
template plat::BOOL CZRNHALServiceModuleT<CZRNHALScanner>::ConsoleHandlerRoutine(DWORD);
template void CZRNHALServiceModuleT<CZRNHALScanner>::SetServiceStatus(DWORD);
template void CZRNHALServiceModuleT<CZRNHALScanner>::SetServiceStatus(DWORD, DWORD);
template DWORD CZRNHALServiceModuleT<CZRNHALScanner>::ServiceState();
template void CZRNHALServiceModuleT<CZRNHALScanner>::ReportServiceStatus(const plat::SERVICE_STATUS&);
template plat::HDEVNOTIFY CZRNHALServiceModuleT<CZRNHALScanner>::RegisterDeviceNotification(plat::HANDLE,
                                                                                            const void*,
                                                                                            DWORD);
template plat::BOOL CZRNHALServiceModuleT<CZRNHALScanner>::UnregisterDeviceNotification(plat::HDEVNOTIFY);
template std::u16string CZRNHALServiceModuleT<CZRNHALScanner>::UsbSerialNumber(plat::WORD, plat::WORD,
                                                                               std::u16string_view);
template void CZRNHALServiceModuleT<CZRNHALScanner>::ReportEventText(std::u16string);
template void CZRNHALServiceModuleT<CZRNHALScanner>::PrepareServiceThread();
template bool CZRNHALServiceModuleT<CZRNHALScanner>::PostToServiceThread(std::function<void()>);
