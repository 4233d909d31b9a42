/*
 * Construction, destruction and client registration of the HAL module template, explicitly
 * instantiated for CZRNHALScanner only. The constructor binds the scan-flag lock to the
 * process-wide scan session's lock and initializes both critical sections, which the destructor
 * deletes.
 */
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

template <class TScanner>
void CZRNHALServiceModuleT<TScanner>::AddScanner(IZRNHALScannerBase* scanner,
                                                 std::shared_ptr<ScannerCalls> calls) {
    // Entries are appended in call order under the client-list lock; a scanner added twice gets
    // two entries.
    plat::CriticalSectionLock lock(m_csClientList);
    m_ClientList.push_back({scanner, std::move(calls)});
}

// The client list and the button gating are defined in client_tracking.cpp, the service's run in
// service_handlers.cpp, device_present.cpp and message_loop.cpp.
template class CZRNHALServiceModuleT<CZRNHALScanner>;
