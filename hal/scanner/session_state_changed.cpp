// How a scanner object acts on the device, power and session events the service passes to it.
#include <string>
#include "framework/include/session_agent.h"
#include "hal/contract/hal_definitions.h"
#include "hal/scanner/zrn_hal_scanner_base.h"
#include "lld/contract/command_words.h"
#include "platform/base/hresult.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/devices/device_notification.h"
#include "support/folders.h"
#include "support/traced_call.h"

namespace {

// The events of the platform's service control handler that the service scanner acts on.
constexpr plat::DWORD kServiceStops = 0;
constexpr plat::DWORD kConsoleConnect = 1;
constexpr plat::DWORD kSessionLogon = 5;
constexpr plat::DWORD kSuspend = 0x4004;
constexpr plat::DWORD kResumeSuspended = 0x4006;
constexpr plat::DWORD kResumeAutomatic = 0x4012;

constexpr char16_t kCalibrator[] = u"ZRNScannerCalibratorQT57.exe";

}  // namespace

plat::HRESULT CZRNHALScannerBase::SessionStateChanged(plat::DWORD dwEvent) {
    plat::HRESULT hr = plat::S_OK;
    TracedCall trace(*this, u"CZRNHALScannerBase::SessionStateChanged");
    trace.input(&hr, u"dwEventType = 0x%X", dwEvent);
    return hr = m_bServiceScanner ? ServiceSessionStateChanged(dwEvent) : ClientSessionStateChanged(dwEvent);
}

plat::HRESULT CZRNHALScannerBase::ClientSessionStateChanged(plat::DWORD dwEvent) {
    if (!DriverLoaded()) return plat::S_OK;
    plat::MutexLock lock(m_csLock);
    if (!m_hDevice) return plat::S_OK;
    plat::Bstr result;
    if (Command(m_hDevice, ZRNLLD_CMD_SESSION_STATE_CHANGED, nullptr, &dwEvent, sizeof dwEvent, nullptr,
                nullptr, result.out()))
        return plat::S_OK;
    LogError(u"ccSessionStateChanged Failed: \"%s\"", result.get() ? result.view() : u"NULL");
    return ZRNHAL_RESULT_LLD_FAILED;
}

plat::HRESULT CZRNHALScannerBase::ServiceSessionStateChanged(plat::DWORD dwEvent) {
    // The thread's start and stop pump messages while they wait, so another event can arrive inside
    // them; it is handled once the one in hand is done, so events act in the order they came.
    if (m_bInServiceEvent) {
        m_dwPendingEvents.push_back(dwEvent);
        return plat::S_OK;
    }
    m_bInServiceEvent = 1;
    HandleServiceEvent(dwEvent);
    while (!m_dwPendingEvents.empty()) {
        const plat::DWORD next = m_dwPendingEvents.front();
        m_dwPendingEvents.pop_front();
        HandleServiceEvent(next);
    }
    m_bInServiceEvent = 0;
    return plat::S_OK;
}

void CZRNHALScannerBase::HandleServiceEvent(plat::DWORD dwEvent) {
    if (dwEvent == kConsoleConnect || dwEvent == kSessionLogon || dwEvent == plat::DBT_DEVICEARRIVAL) {
        if (NeedsFirmwareUpdate()) {
            std::u16string folder;
            if (CommonFilesX86MakerPath(folder))
                m_dwUpdaterProcess = StartInConsoleSession(u"\"" + folder + m_strFirmwareUpdater + u"\" " +
                                                           m_strDevicePath + u" 1");
        }
        if (NeedsCalibration()) StartInConsoleSession(kCalibrator + (u" " + m_strDevicePath));
    }
    if ((dwEvent == kServiceStops || dwEvent == plat::DBT_DEVICEREMOVECOMPLETE) && m_dwUpdaterProcess) {
        plat::ComPtr<ISessionAgent> agent;
        if (plat::SUCCEEDED(CreateInConsoleSession(CLSID_SessionAgent, IID_ISessionAgent, agent.outVoid())) &&
            agent)
            agent->EndProgram(plat::Bstr(m_strFirmwareUpdater).get(), m_dwUpdaterProcess);
        m_dwUpdaterProcess = 0;
    }
    // A thread left running after it did not answer keeps the connection: nothing starts or stops again.
    if (m_bThreadAbandoned) return;
    const bool resume = dwEvent == kResumeSuspended || dwEvent == kResumeAutomatic;
    if ((resume || dwEvent == plat::DBT_DEVICEARRIVAL) && !m_hThread) StartThread();
    if ((dwEvent == kServiceStops || dwEvent == kSuspend || dwEvent == plat::DBT_DEVICEREMOVECOMPLETE) &&
        m_hThread)
        StopThread();
    if (resume && DriverLoaded() && !m_bThreadAbandoned) {
        plat::MutexLock lock(m_csLock);
        plat::DWORD resumed = ZRNHAL_EVENT_RESUMED;
        if (m_hDevice)
            Command(m_hDevice, ZRNLLD_CMD_SESSION_STATE_CHANGED, nullptr, &resumed, sizeof resumed, nullptr,
                    nullptr);
    }
}

plat::DWORD CZRNHALScannerBase::StartInConsoleSession(const std::u16string& strCommandLine) {
    plat::ComPtr<ISessionAgent> agent;
    plat::DWORD processId = 0;
    if (plat::FAILED(CreateInConsoleSession(CLSID_SessionAgent, IID_ISessionAgent, agent.outVoid())) ||
        !agent || plat::FAILED(agent->StartProgram(plat::Bstr(strCommandLine).get(), &processId)))
        return 0;
    return processId;
}
