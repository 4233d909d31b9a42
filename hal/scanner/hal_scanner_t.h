#pragma once
#include <atomic>
#include <memory>
#include <new>
#include "hal/scanner/ihal_service_module.h"
#include "hal/scanner/scanner_calls.h"
#include "platform/base/hresult.h"

// The parent of the scanner of one COM object of a service class: it creates the scanner when the object
// is created, lists it with the service module, and releases it when the object goes or the module finds
// its client dead. A release may be asked for on any thread and while a call runs inside the scanner: the
// scanner leaves the module's list at once, and is destroyed on the apartment thread once no call is
// inside it, after its thread has stopped (a scanner whose thread does not stop is kept).
template <class TScanner>
class CHALScannnerT : public IHALScannerParent {
  public:
    CHALScannnerT() : m_pCalls(ScannerCalls::ForCallingThread()) {}
    CHALScannnerT(const CHALScannnerT&) = delete;
    CHALScannnerT& operator=(const CHALScannnerT&) = delete;
    // Apartment thread only.
    virtual ~CHALScannnerT() {
        ReleaseScanner();
        m_pAlive.reset();  // work posted by the release no longer reaches this object
        m_pScanner = nullptr;
        m_pCalls->RunPending();
    }

    // Creates the scanner for the module's device and lists it there; false, and no scanner, without a
    // module or memory. Apartment thread, once, before the object is handed out.
    bool CreateScanner() {
        m_pModule = GetServiceModule();
        if (!m_pModule) return false;
        TScanner* scanner = nullptr;
        try {
            scanner = new TScanner(this, m_pModule->GetSymbolicName(), kLLDName,
                                   m_pModule->GetFirmwareUpdater(), false);
        } catch (const std::bad_alloc&) {
            return false;
        }
        m_pScanner = m_pCreated = scanner;
        m_pModule->AddScanner(scanner, m_pCalls);
        return true;
    }

    // Takes the scanner out of the module's list and posts its destruction. Any thread; later calls only
    // remove it again. The removal takes the module's client-list lock, so the object's last release waits
    // for a sweep that is releasing this scanner on another thread.
    void ReleaseScanner() override {
        if (!m_pCreated) return;
        TScanner* scanner = m_pCreated;
        m_pModule->RemoveScanner(scanner);
        if (m_bReleased.exchange(true)) return;
        m_pCalls->Post([alive = std::weak_ptr<char>(m_pAlive), this, scanner] {
            if (alive.lock()) m_pScanner = nullptr;
            if (scanner->StopScannerThread()) delete scanner;
        });
    }
    void ReleaseOrphans() override {}
    void DisableButtonThread(IZRNHALScannerBase* scanner, plat::DWORD processId) override {
        if (m_pModule) m_pModule->DisableButtonThread(scanner, processId);
    }
    void EnableButtonThread(IZRNHALScannerBase* scanner) override {
        if (m_pModule) m_pModule->EnableButtonThread(scanner);
    }

  protected:
    static constexpr char16_t kLLDName[] = u"KDXJ.dll";

    // Runs `call` on the scanner as one call inside it; E_FAIL without a scanner. Apartment thread only.
    template <class Call>
    plat::HRESULT WithScanner(Call&& call) {
        if (!m_pScanner) return plat::E_FAIL;
        const ScannerCalls::Scope scope = m_pCalls->Enter();
        try {
            return call(*m_pScanner);
        } catch (const std::bad_alloc&) {
            return plat::E_OUTOFMEMORY;
        } catch (...) {
            return plat::E_FAIL;
        }
    }

    TScanner* m_pScanner = nullptr;  // owned; apartment thread only
    IHALServiceModule* m_pModule = nullptr;
    std::shared_ptr<ScannerCalls> m_pCalls;

  private:
    TScanner* m_pCreated = nullptr;  // set before any other thread sees this object, then fixed
    std::atomic<bool> m_bReleased{false};
    std::shared_ptr<char> m_pAlive = std::make_shared<char>();
};
