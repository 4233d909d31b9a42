// IZRNHAL::Read: the checks and the framework objects of one call around the transfer itself
// (read_state_machine.cpp), and the driver's read of one block.
#include <new>
#include "hal/contract/hal_definitions.h"
#include "hal/scanner/read_state_machine.h"
#include "hal/scanner/scan_session.h"
#include "hal/scanner/zrn_hal_scanner_base.h"
#include "lld/contract/read_boundaries.h"
#include "platform/base/hresult.h"
#include "platform/com/call_context.h"
#include "platform/com/class_objects.h"
#include "support/traced_call.h"

namespace {

// A meta-data name equal to this is treated like a missing one.
constexpr char16_t kNoMetaBuffer[] = u"None";

// Logs strFailure on failure. A successful HRESULT with a null object is turned into E_FAIL, so
// callers can test FAILED alone.
template <class T>
plat::HRESULT Create(CZRNHALScannerBase& scanner, const plat::CLSID& clsid, plat::ComPtr<T>& object,
                     const char16_t* strFailure) {
    const plat::HRESULT hr =
        scanner.CreateFrameworkObject(clsid, plat::InterfaceId<T>::value, object.outVoid());
    if (plat::FAILED(hr) || !object) {
        scanner.LogError(strFailure);
        return plat::FAILED(hr) ? hr : plat::E_FAIL;
    }
    return plat::S_OK;
}

}  // namespace

plat::HRESULT CZRNHALScannerBase::CreateFrameworkObject(const plat::CLSID& clsid, const plat::IID& iid,
                                                        void** ppv) {
    return m_frameworkFactories.Create(clsid, iid, ppv);
}

plat::HRESULT CZRNHALScannerBase::raw_Read(plat::BSTR strMMRasterName, plat::BSTR strMMMetaData,
                                           plat::LONG lSessionBoundary) {
    // Pending job-end work runs before this call is traced or checked.
    m_jobEnd.RunPending();
    plat::HRESULT hr = plat::E_FAIL;
    TracedCall trace(*this, u"raw_Read");
    trace.input(&hr, u"strMMRasterName = %s, strMMMetaData = %s, lSessionBoundary = 0x%08X",
                plat::bstrView(strMMRasterName), plat::bstrView(strMMMetaData), lSessionBoundary);
    trace.outputs({{u"hr = 0x%08X", &hr, PARAM_LONG}});
    // Every exception is turned into an HRESULT, E_OUTOFMEMORY for bad_alloc and E_FAIL otherwise,
    // so none leaves the COM call.
    try {
        hr = Read(strMMRasterName, strMMMetaData, lSessionBoundary);
    } catch (const std::bad_alloc&) {
        hr = plat::E_OUTOFMEMORY;
    } catch (...) {
        hr = plat::E_FAIL;
    }
    return hr;
}

plat::HRESULT CZRNHALScannerBase::Read(plat::BSTR strMMRasterName, plat::BSTR strMMMetaData,
                                       plat::LONG lSessionBoundary) {
    // The operation store starts with a fresh Operation node and is reset again after the run, but
    // not on the early error returns.
    m_pOperationStore->Initialize();
    m_pOperationStore->CreateNode(u"Operation");
    void* device = nullptr;
    plat::LONG processId = 0;
    {
        // The lock state, device handle and process id are read together under one lock.
        plat::MutexLock lock(m_csLock);
        if (!m_bLocked) {
            LogError(u"raw_Read HAL is not locked");
            return ZRNHAL_E_SCANNER_NOT_LOCKED;
        }
        device = m_hDevice;
        processId = m_lProcessId;
    }
    // Any boundary outside block to job is rejected before any buffer is opened.
    if (lSessionBoundary < static_cast<plat::LONG>(ZRNHAL_BOUNDARY_BLOCK) ||
        lSessionBoundary > static_cast<plat::LONG>(ZRNHAL_BOUNDARY_JOB)) {
        LogError(u"raw_Read Unknown session level 0x%08X", lSessionBoundary);
        return ZRNHAL_E_UNKNOWN_SESSION_LEVEL;
    }
    if (!strMMRasterName) return plat::E_INVALIDARG;
    const bool withMeta = strMMMetaData && plat::bstrView(strMMMetaData) != kNoMetaBuffer;

    plat::ComPtr<IVBuffer> raster;
    ReadObjects objects;
    if (const plat::HRESULT hr =
            OpenReadBuffer(strMMRasterName, u"raw_Read failed to create VBuffer", raster);
        plat::FAILED(hr))
        return hr;
    if (withMeta) {
        if (const plat::HRESULT hr =
                OpenReadBuffer(strMMMetaData, u"raw_Read failed to create Meta VBuffer", objects.meta);
            plat::FAILED(hr))
            return hr;
    } else if (const plat::HRESULT hr =
                   Create(*this, CLSID_VBuffer, objects.meta, u"raw_Read failed to create Meta VBuffer");
               plat::FAILED(hr)) {
        return hr;
    } else {
        objects.meta.reset();
    }
    if (const plat::HRESULT hr =
            Create(*this, CLSID_RasterBlocks, objects.blocks, u"raw_Read failed to create RasterBlocks");
        plat::FAILED(hr))
        return hr;

    // The session starts only after the raster, meta and blocks objects exist, so the earlier
    // failures return without starting one.
    ScanSession::Instance().Start(processId);
    if (const plat::HRESULT hr = objects.blocks->SetVBuffer(raster.get()); plat::FAILED(hr)) return hr;
    if (const plat::HRESULT hr = Create(*this, CLSID_RasterBlockDescriptor, objects.descriptor,
                                        u"raw_Read failed to create RasterBlock Descriptor");
        plat::FAILED(hr))
        return hr;
    // The descriptor interface is required; the unit interface is optional, and lExtraBytes is
    // read only when it exists.
    if (const plat::HRESULT hr = objects.blocks.as(objects.blockDescriptor); plat::FAILED(hr)) return hr;
    if (plat::FAILED(objects.blocks.as(objects.unit))) objects.unit.reset();
    if (objects.unit) objects.unit->GetUnitExtraBytes(&objects.lExtraBytes);

    // A remote client has its answer once this call returns; the job's end waits for that.
    const JobEndAfterAnswer::ReadScope jobEnd(m_jobEnd, plat::GetCallContext() != nullptr);
    // The read objects are moved into the state machine, which does the transfer at the given
    // boundary.
    const plat::HRESULT hr = ReadStateMachine(*this, device, std::move(objects), lSessionBoundary).Run();
    m_pOperationStore->Initialize();
    {
        plat::MutexLock lock(m_csLock);
        // Only the result store is reset under m_csLock.
        m_pResultStore->Initialize();
    }
    return hr;
}

// A buffer already opened for a name listed in m_mapMMFiles is reused. Otherwise a new one is
// created and opened, and it is cached only when the name is listed, so unlisted names are opened
// again on each call.
plat::HRESULT CZRNHALScannerBase::OpenReadBuffer(plat::BSTR strName, const char16_t* strCreateFailure,
                                                 plat::ComPtr<IVBuffer>& buffer) {
    const auto named = m_mapMMFiles.find(std::u16string(plat::bstrView(strName)));
    if (named != m_mapMMFiles.end() && named->second.pOpened) {
        buffer = named->second.pOpened;
        return plat::S_OK;
    }
    if (const plat::HRESULT hr = Create(*this, CLSID_VBuffer, buffer, strCreateFailure); plat::FAILED(hr))
        return hr;
    if (const plat::HRESULT hr = buffer->Open(strName); plat::FAILED(hr)) return hr;
    if (named != m_mapMMFiles.end()) named->second.pOpened = buffer;
    return plat::S_OK;
}

plat::BOOL CZRNHALScannerBase::ReadBlock(void* hDevice, plat::BYTE* pbyBuffer, std::size_t* pstSize,
                                         plat::BSTR* pstrMetaData, plat::DWORD* pdwBoundary) {
    // With no driver read function the result is FALSE and no boundary is reported.
    if (!m_pfnRead) return 0;
    const plat::BOOL ok = m_pfnRead(hDevice, pbyBuffer, pstSize, pstrMetaData, pdwBoundary);
    // The job's end is signalled whenever the returned boundary is at or past the job level,
    // whatever ok holds.
    if (pdwBoundary && *pdwBoundary >= ZRNHAL_BOUNDARY_JOB) m_jobEnd.Reached(hDevice);
    return ok;
}

void CZRNHALScannerBase::EndJob(void* hDevice) {
    // At a job's end the device counters are updated through UpdateCounters.
    UpdateCounters(hDevice);
}
