// The module's client scanners and the gating of the service scanner's button polling.
#include <algorithm>
#include "hal/scanner/scanner_calls.h"
#include "hal/scanner/zrn_hal_scanner.h"
#include "hal/service/zrn_hal_service_module_t.h"
#include "platform/base/process_ids.h"
#include "platform/com/console_session.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/kernel_types.h"
#include "platform/kernel/message_queue.h"
#include "platform/kernel/process.h"
#include "platform/kernel/wait.h"

// Runs only on the service thread. From any other thread it posts itself there, and m_bSweepPosted
// lets at most one posted sweep wait at a time. On the service thread it releases one orphan per
// round until none is left. An orphan is a client that is not inside a call and whose process no
// longer runs.
template <class TScanner>
void CZRNHALServiceModuleT<TScanner>::ReleaseOrphans() {
    if (m_dwServiceThreadId != 0 && plat::GetCurrentThreadId() != m_dwServiceThreadId) {
        // exchange returns the flag's previous value, so when a sweep is already queued this
        // request is simply dropped.
        if (m_bSweepPosted.exchange(true)) return;
        const bool posted = plat::postThreadCall(m_dwServiceThreadId, [this] {
            m_bSweepPosted = false;
            ReleaseOrphans();
        });
        // When the post fails, the flag is cleared so that a later request can post again.
        if (!posted) m_bSweepPosted = false;
        return;
    }
    // Each round takes a fresh copy of the list, because a release removes entries and can run the
    // scanner's destruction, which would leave the previous copy holding stale entries.
    for (;;) {
        // The pids are read outside the client-list lock: a scanner's lock is taken before that lock by a
        // release nested in a call of the scanner.
        std::vector<Client> clients;
        {
            plat::CriticalSectionLock lock(m_csClientList);
            clients = m_ClientList;
        }
        // A client that is inside a call is not released in this sweep, even when its process has
        // ended.
        const auto orphan = std::find_if(clients.begin(), clients.end(), [this](const Client& client) {
            return !(client.calls && client.calls->InCall()) && !ClientRuns(*client.scanner);
        });
        if (orphan == clients.end()) return;
        // The process id is read from the scanner at release time; it is the key that finds the
        // scanner's button-gating entries.
        ReleaseDeadClient(*orphan, static_cast<plat::DWORD>(orphan->scanner->GetProcessId()));
    }
}

// A process id of 0 (none set) counts as a running client. A base scanner that kept its remote
// client's process handle is judged by that handle, where a zero wait that times out means the
// process has not ended. Any other scanner is judged by opening its process id.
template <class TScanner>
bool CZRNHALServiceModuleT<TScanner>::ClientRuns(IZRNHALScannerBase& scanner) {
    const plat::LONG processId = scanner.GetProcessId();
    if (processId == 0) return true;
    auto* base = dynamic_cast<CZRNHALScannerBase*>(&scanner);
    if (const plat::HANDLE process = base ? base->GetClientProcess() : nullptr)
        return plat::WaitForSingleObject(process, 0) == plat::WAIT_TIMEOUT;
    return ProcessRuns(static_cast<plat::DWORD>(processId));
}

// Takes the client-list lock and then the gating lock, the same order RemoveScanner uses. It
// ungates every scanner recorded under `processId`, tells the scanner's parent, and only then
// removes the client entry.
template <class TScanner>
void CZRNHALServiceModuleT<TScanner>::ReleaseDeadClient(const Client& client, plat::DWORD processId) {
    {
        plat::CriticalSectionLock list(m_csClientList);
        {
            plat::CriticalSectionLock gating(m_csButtonGating);
            // Each EnableButtonThread erases that scanner's entry from m_ProcessIds, so each pass
            // removes one match. The loop ends when no scanner is recorded under the process id.
            for (;;) {
                const auto entry =
                    std::find_if(m_ProcessIds.begin(), m_ProcessIds.end(),
                                 [processId](const auto& pair) { return pair.second == processId; });
                if (entry == m_ProcessIds.end()) break;
                EnableButtonThread(entry->first);
            }
        }
        if (IHALScannerParent* parent = client.scanner->GetParent()) parent->ReleaseScanner();
        // A parent that had released it already leaves it listed; the sweep must not meet it again.
        const auto listed =
            std::find_if(m_ClientList.begin(), m_ClientList.end(),
                         [&client](const Client& other) { return other.scanner == client.scanner; });
        // RemoveScanner takes the client-list lock again and ungates the scanner a second time;
        // the second ungating only recomputes polling.
        if (listed != m_ClientList.end()) RemoveScanner(client.scanner);
    }
    // The destruction its parent posted runs now, or when the call inside the scanner returns.
    if (client.calls) client.calls->RunPending();
}

// Sweeps orphans first, then records the scanner with its process and the console session active
// at that moment. Button polling is switched off even when the scanner was already listed.
template <class TScanner>
void CZRNHALServiceModuleT<TScanner>::DisableButtonThread(IZRNHALScannerBase* scanner,
                                                          plat::DWORD processId) {
    ReleaseOrphans();
    {
        plat::CriticalSectionLock lock(m_csButtonGating);
        // A repeated request keeps the first process and session, and switches polling off again.
        if (std::find(m_ButtonGatingList.begin(), m_ButtonGatingList.end(), scanner) ==
            m_ButtonGatingList.end()) {
            m_ButtonGatingList.push_back(scanner);
            m_ProcessIds[scanner] = processId;
            m_SessionIds[scanner] = ActiveConsoleSession();
        }
    }
    if (m_pServiceScanner) m_pServiceScanner->SetButtonPolling(false);
}

// Drops the scanner's gating records when it is listed. Polling is recomputed either way, so a
// call for an unlisted scanner still refreshes it after a console switch.
template <class TScanner>
void CZRNHALServiceModuleT<TScanner>::EnableButtonThread(IZRNHALScannerBase* scanner) {
    plat::CriticalSectionLock lock(m_csButtonGating);
    if (const auto at = std::find(m_ButtonGatingList.begin(), m_ButtonGatingList.end(), scanner);
        at != m_ButtonGatingList.end()) {
        m_ProcessIds.erase(scanner);
        m_SessionIds.erase(scanner);
        m_ButtonGatingList.erase(at);
    }
    UpdateButtonPolling();
}

// The client entry is erased under the list lock, and the gating lock is taken inside that lock,
// the same order as in ReleaseDeadClient.
template <class TScanner>
void CZRNHALServiceModuleT<TScanner>::RemoveScanner(IZRNHALScannerBase* scanner) {
    plat::CriticalSectionLock lock(m_csClientList);
    const auto at = std::find_if(m_ClientList.begin(), m_ClientList.end(),
                                 [scanner](const Client& client) { return client.scanner == scanner; });
    if (at != m_ClientList.end()) m_ClientList.erase(at);
    EnableButtonThread(scanner);
}

// Polling stays off only while some gating scanner was recorded in the session that is the active
// console now. For example, a scanner gated in session 1 after the console moved to session 2
// turns polling back on. Without a service scanner nothing is done.
template <class TScanner>
void CZRNHALServiceModuleT<TScanner>::UpdateButtonPolling() {
    if (!m_pServiceScanner) return;
    bool polling = true;
    {
        plat::CriticalSectionLock lock(m_csButtonGating);
        for (const auto& [scanner, session] : m_SessionIds) {
            if (session == ActiveConsoleSession()) {
                polling = false;
                break;
            }
        }
    }
    m_pServiceScanner->SetButtonPolling(polling);
}

// A process that cannot be opened with SYNCHRONIZE, whether because it has ended or because access
// is refused, counts as not running.
template <class TScanner>
bool CZRNHALServiceModuleT<TScanner>::ProcessRuns(plat::DWORD processId) {
    const plat::UniqueHandle process(plat::OpenProcess(plat::SYNCHRONIZE, plat::FALSE, processId));
    return process && plat::WaitForSingleObject(process.get(), 0) == plat::WAIT_TIMEOUT;
}

template <class TScanner>
plat::DWORD CZRNHALServiceModuleT<TScanner>::ActiveConsoleSession() {
    return plat::WTSGetActiveConsoleSessionId();
}

// Explicit instantiations for CZRNHALScanner let other files link against these member definitions
// that live in this source file.
template void CZRNHALServiceModuleT<CZRNHALScanner>::ReleaseOrphans();
template void CZRNHALServiceModuleT<CZRNHALScanner>::DisableButtonThread(IZRNHALScannerBase*, plat::DWORD);
template void CZRNHALServiceModuleT<CZRNHALScanner>::EnableButtonThread(IZRNHALScannerBase*);
template void CZRNHALServiceModuleT<CZRNHALScanner>::RemoveScanner(IZRNHALScannerBase*);
template void CZRNHALServiceModuleT<CZRNHALScanner>::UpdateButtonPolling();
template bool CZRNHALServiceModuleT<CZRNHALScanner>::ProcessRuns(plat::DWORD);
template plat::DWORD CZRNHALServiceModuleT<CZRNHALScanner>::ActiveConsoleSession();
