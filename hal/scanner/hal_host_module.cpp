#include "hal/scanner/hal_host_module.h"

#include <algorithm>
#include "hal/scanner/izrn_hal_scanner_base.h"
#include "hal/scanner/scanner_calls.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/kernel_types.h"
#include "platform/kernel/process.h"
#include "platform/kernel/wait.h"

namespace {

bool ProcessRuns(plat::LONG processId) {
    const plat::UniqueHandle process(
        plat::OpenProcess(plat::SYNCHRONIZE, plat::FALSE, static_cast<plat::DWORD>(processId)));
    return process && plat::WaitForSingleObject(process.get(), 0) == plat::WAIT_TIMEOUT;
}

}  // namespace

HALHostModule::HALHostModule(std::u16string_view symbolicName, std::u16string_view firmwareUpdater)
    : m_strSymbolicName(symbolicName), m_strFirmwareUpdater(firmwareUpdater) {
    plat::InitializeCriticalSection(&m_csClients);
}

HALHostModule::~HALHostModule() {
    plat::DeleteCriticalSection(&m_csClients);
}

void HALHostModule::AddScanner(IZRNHALScannerBase* scanner, std::shared_ptr<ScannerCalls> calls) {
    plat::CriticalSectionLock lock(m_csClients);
    m_clients.push_back({scanner, std::move(calls)});
}

void HALHostModule::RemoveScanner(IZRNHALScannerBase* scanner) {
    plat::CriticalSectionLock lock(m_csClients);
    if (const auto at = Find(scanner); at != m_clients.end()) m_clients.erase(at);
    EnableButtonThread(scanner);
}

void HALHostModule::ReleaseOrphans() {
    for (;;) {
        // The list is copied so that no scanner's lock is taken under the client-list lock: a release nested
        // in a call that holds its scanner's lock takes the client-list lock after it.
        std::vector<Client> clients;
        {
            plat::CriticalSectionLock lock(m_csClients);
            clients = m_clients;
        }
        IZRNHALScannerBase* orphan = nullptr;
        for (const Client& client : clients) {
            // A call inside the scanner may be this thread's, below this sweep, holding the scanner's lock.
            if (client.calls && client.calls->InCall()) continue;
            const plat::LONG processId = client.scanner->GetProcessId();
            if (processId != 0 && !ProcessRuns(processId)) {
                orphan = client.scanner;
                break;
            }
        }
        if (!orphan) return;
        if (IHALScannerParent* parent = orphan->GetParent()) parent->ReleaseScanner();
        // A parent that had released it already leaves it listed; the sweep must not meet it again.
        plat::CriticalSectionLock lock(m_csClients);
        if (Find(orphan) != m_clients.end()) RemoveScanner(orphan);
    }
}

void HALHostModule::DisableButtonThread(IZRNHALScannerBase*, plat::DWORD) {
    ReleaseOrphans();
}

void HALHostModule::EnableButtonThread(IZRNHALScannerBase*) {}

std::vector<IZRNHALScannerBase*> HALHostModule::ClientScanners() {
    plat::CriticalSectionLock lock(m_csClients);
    std::vector<IZRNHALScannerBase*> scanners;
    for (const Client& client : m_clients)
        scanners.push_back(client.scanner);
    return scanners;
}

std::vector<HALHostModule::Client>::iterator HALHostModule::Find(IZRNHALScannerBase* scanner) {
    return std::find_if(m_clients.begin(), m_clients.end(),
                        [scanner](const Client& client) { return client.scanner == scanner; });
}
