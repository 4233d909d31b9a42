#include "hal/service/zrn_hal_service_module_t.h"

#include <algorithm>
#include "hal/scanner/scan_session.h"
#include "hal/scanner/scanner_calls.h"
#include "hal/scanner/zrn_hal_scanner.h"
#include "support/traced_call.h"

template <class TScanner>
CZRNHALServiceModuleT<TScanner>::CZRNHALServiceModuleT(CServiceModuleBase& service)
    : LoggingMixin(u"HAL Service Module"), m_Service(service), m_csScanFlag(ScanSession::Instance().Lock()) {
    TracedCall trace(*this, u"CZRNHALServiceModuleT::CTOR");
    plat::InitializeCriticalSection(&m_csClientList);
    plat::InitializeCriticalSection(&m_csButtonGating);
}

template <class TScanner>
CZRNHALServiceModuleT<TScanner>::~CZRNHALServiceModuleT() {
    { TracedCall trace(*this, u"CZRNHALServiceModuleT::~CTOR"); }
    plat::DeleteCriticalSection(&m_csClientList);
    plat::DeleteCriticalSection(&m_csButtonGating);
}

// The sweep, the gating and the device events are the service's run; until it serves clients there is
// nothing for them to act on.
template <class TScanner>
void CZRNHALServiceModuleT<TScanner>::ReleaseOrphans() {}

template <class TScanner>
void CZRNHALServiceModuleT<TScanner>::DisableButtonThread(IZRNHALScannerBase*, plat::DWORD) {}

template <class TScanner>
void CZRNHALServiceModuleT<TScanner>::EnableButtonThread(IZRNHALScannerBase*) {}

template <class TScanner>
void CZRNHALServiceModuleT<TScanner>::ForwardDeviceEvent(plat::DWORD, void*) {}

template <class TScanner>
void CZRNHALServiceModuleT<TScanner>::NotifyAllLLDs(plat::DWORD) {}

template <class TScanner>
void CZRNHALServiceModuleT<TScanner>::UpdateButtonPolling() {}

template <class TScanner>
void CZRNHALServiceModuleT<TScanner>::AddScanner(IZRNHALScannerBase* scanner,
                                                 std::shared_ptr<ScannerCalls> calls) {
    plat::CriticalSectionLock lock(m_csClientList);
    m_ClientList.push_back({scanner, std::move(calls)});
}

template <class TScanner>
void CZRNHALServiceModuleT<TScanner>::RemoveScanner(IZRNHALScannerBase* scanner) {
    plat::CriticalSectionLock lock(m_csClientList);
    const auto at = std::find_if(m_ClientList.begin(), m_ClientList.end(),
                                 [scanner](const Client& client) { return client.scanner == scanner; });
    if (at != m_ClientList.end()) m_ClientList.erase(at);
    EnableButtonThread(scanner);
}

template class CZRNHALServiceModuleT<CZRNHALScanner>;
