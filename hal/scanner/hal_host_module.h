#pragma once
#include <memory>
#include <string>
#include <vector>
#include "hal/scanner/ihal_service_module.h"
#include "platform/kernel/critical_section.h"

// A service module for a process that serves the service classes without the service around them: the
// device identity and the client list with its sweep for dead clients. There is no service scanner, so no
// button polling to gate: code 33 and 34 change nothing beyond the sweep.
class HALHostModule final : public IHALServiceModule {
  public:
    HALHostModule(std::u16string_view symbolicName, std::u16string_view firmwareUpdater);
    ~HALHostModule();
    HALHostModule(const HALHostModule&) = delete;
    HALHostModule& operator=(const HALHostModule&) = delete;

    const std::u16string& GetSymbolicName() const override { return m_strSymbolicName; }
    const std::u16string& GetFirmwareUpdater() const override { return m_strFirmwareUpdater; }
    void AddScanner(IZRNHALScannerBase* scanner, std::shared_ptr<ScannerCalls> calls) override;
    void RemoveScanner(IZRNHALScannerBase* scanner) override;
    // The module's own scanner would be released here; it has none.
    void ReleaseScanner() override {}
    // Releases, through their parents, the scanners whose recorded client process can no longer be opened
    // or has ended; a scanner without a client process (0) is kept, and so is one with a call inside it
    // (its client's object goes when that call has returned). Apartment thread only: the scanners listed
    // are destroyed there, so none goes while the sweep looks at it.
    void ReleaseOrphans() override;
    void DisableButtonThread(IZRNHALScannerBase* scanner, plat::DWORD processId) override;
    void EnableButtonThread(IZRNHALScannerBase* scanner) override;

    // The client scanners in creation order. Any thread.
    std::vector<IZRNHALScannerBase*> ClientScanners();

  private:
    const std::u16string m_strSymbolicName;
    const std::u16string m_strFirmwareUpdater;
    plat::CRITICAL_SECTION m_csClients;  // re-entrant: a release inside the sweep removes its scanner
    struct Client {
        IZRNHALScannerBase* scanner;
        std::shared_ptr<ScannerCalls> calls;
    };
    // Called with m_csClients held.
    std::vector<Client>::iterator Find(IZRNHALScannerBase* scanner);

    std::vector<Client> m_clients;
};
