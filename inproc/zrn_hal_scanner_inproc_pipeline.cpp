// The pipeline source, the buffer relay and the panel's name: the parts of the in-process scanner the
// framework calls besides IZRNHAL.
#include <cstddef>
#include <new>
#include <string>
#include "framework/include/cancel_status.h"
#include "framework/include/raster_block_descriptor.h"
#include "framework/include/raster_blocks.h"
#include "framework/include/vbuffer.h"
#include "hal/contract/hal_definitions.h"
#include "inproc/zrn_hal_scanner_inproc.h"
#include "lld/contract/read_boundaries.h"
#include "platform/base/format.h"
#include "platform/com/class_objects.h"
#include "platform/com/com_ptr.h"
#include "support/meta_buffer_record.h"
#include "support/module_path.h"
#include "support/traced_call.h"

namespace {

// The size passed to the metadata buffer's Create when Configure first makes it.
constexpr plat::LONG kMetaBufferSize = 0x200000;
constexpr char16_t kMetaBufferName[] = u"Meta";
// The name the service is given for the metadata buffer when no buffer exists.
constexpr char16_t kNoMetaBuffer[] = u"None";
// The session level set on the payload when a cancel is seen after the read.
constexpr plat::LONG kSessionLevelJob = 6;
// The module path is cut to this many characters before its folder is taken.
constexpr std::size_t kMaxModulePath = 1024;

const void* Address(const void* pointer) {
    return pointer;
}

// Lets a null BSTR be logged as the text NULL instead of handing a null pointer to the format.
std::u16string_view TextOrNULL(plat::BSTR text) {
    return text ? plat::bstrView(text) : std::u16string_view(u"NULL");
}

}  // namespace

// If the same pointer comes in again, nothing changes and no reference moves. Otherwise the new
// object is queried for ICancelStatus before the old one is released, so passing null or an object
// without that interface leaves none held.
void CZRNHALScannerInProc::HoldCancelStatus(plat::IUnknown* cancelStatus) {
    if (cancelStatus == static_cast<plat::IUnknown*>(m_pCancelStatus)) return;
    ICancelStatus* status = nullptr;
    if (cancelStatus) cancelStatus->QueryInterface(IID_ICancelStatus, reinterpret_cast<void**>(&status));
    if (m_pCancelStatus) m_pCancelStatus->Release();
    m_pCancelStatus = status;
}

plat::HRESULT CZRNHALScannerInProc::Configure(plat::IUnknown* /*pipeline*/, plat::IUnknown* modPrecursor,
                                              plat::IUnknown* /*modSuccessor*/, plat::IUnknown* cancelStatus,
                                              plat::BSTR strSettings) {
    // A precursor or missing settings gives E_INVALIDARG, but only after the cancel status was
    // taken, so even a rejected call updates it.
    plat::HRESULT hr = plat::E_INVALIDARG;
    TracedCall trace(*this, u"Configure");
    trace.input(&hr, u"modPrecursor = 0x%08X, strSettings = 0x%08X", Address(modPrecursor),
                Address(strSettings));
    HoldCancelStatus(cancelStatus);
    if (modPrecursor) {
        LogError(u"Source module with a Precursor is not a valid configuration");
        return hr;
    }
    if (!strSettings) {
        LogError(u"No configuration information provided");
        return hr;
    }
    // A failed SET_CURRENT is only logged; its hr becomes Configure's result unless making the
    // buffer below fails.
    hr = SendHALControl(ZRNHAL_CC_SET_CURRENT, strSettings);
    if (hr != plat::S_OK) LogError(u"Failed setting current HAL Configuration");
    // The metadata buffer is made once and kept across calls. On any failure it is released and
    // reset to null, so the next Configure tries again, and that failure becomes the result.
    if (!m_pMetaBuffer) {
        plat::HRESULT made = plat::CoCreateInstance(CLSID_VBuffer, nullptr, plat::CLSCTX_ALL, IID_IVBuffer,
                                                    reinterpret_cast<void**>(&m_pMetaBuffer));
        if (plat::FAILED(made)) {
            LogError(u"Problem creating Meta Data Buffer");
        } else {
            try {
                // The temporary Bstr lives until Create returns.
                made = m_pMetaBuffer->Create(kMetaBufferSize, plat::Bstr(kMetaBufferName).get());
            } catch (const std::bad_alloc&) {
                made = plat::E_OUTOFMEMORY;
            }
        }
        if (plat::FAILED(made)) {
            LogError(u"Problem allocating buffer");
            if (m_pMetaBuffer) m_pMetaBuffer->Release();
            m_pMetaBuffer = nullptr;
            return hr = made;
        }
    }
    return hr;
}

plat::HRESULT CZRNHALScannerInProc::Produce(plat::IUnknown* plData) {
    plat::HRESULT hr = plat::E_FAIL;
    TracedCall trace(*this, u"Produce");
    trace.input(&hr, u"plData = 0x%08X", Address(plData));
    // Only bad_alloc becomes a result here; ProduceFrom's owners release what it took on that path
    // too.
    try {
        hr = ProduceFrom(plData);
    } catch (const std::bad_alloc&) {
        hr = plat::E_OUTOFMEMORY;
    }
    return hr;
}

// Every interface taken here is held by an owner, so each early return gives them all back.
plat::HRESULT CZRNHALScannerInProc::ProduceFrom(plat::IUnknown* plData) {
    // The payload must expose IRasterBlocks. The descriptor and IRasterBlocksUnit are optional and
    // decide below whether metadata is passed on and whether the buffer is set again.
    plat::ComPtr<IRasterBlocks> blocks;
    plat::ComPtr<IRasterBlockDescriptor> descriptor;
    plat::ComPtr<plat::IUnknown> optional;
    if (plData) {
        plData->QueryInterface(IID_IRasterBlocks, blocks.outVoid());
        plData->QueryInterface(IID_IRasterBlockDescriptor, descriptor.outVoid());
        plData->QueryInterface(IID_IRasterBlocksUnit, optional.outVoid());
    }
    if (!blocks) {
        LogError(u"The Payload is invalid");
        return plat::E_INVALIDARG;
    }
    plat::ComPtr<plat::IUnknown> attached;
    // The attached buffer comes back as IUnknown and must also answer IVBuffer; its name tells the
    // service where to write the raster.
    if (const plat::HRESULT hr = blocks->GetVBuffer(attached.out()); plat::FAILED(hr)) return hr;
    plat::ComPtr<IVBuffer> buffer;
    if (attached) attached.as(buffer);
    if (!buffer) {
        LogError(u"The Payload contains an invalid virtual buffer");
        return plat::E_INVALIDARG;
    }
    plat::Bstr metaName;
    // With no metadata buffer, the service is given kNoMetaBuffer's name.
    if (m_pMetaBuffer) {
        if (const plat::HRESULT hr = m_pMetaBuffer->GetName(metaName.out()); plat::FAILED(hr)) return hr;
    } else {
        metaName = plat::Bstr(kNoMetaBuffer);
    }
    plat::Bstr rasterName;
    if (const plat::HRESULT hr = buffer->GetName(rasterName.out()); plat::FAILED(hr)) return hr;

    // The service reads until the sheet has ended; what follows runs whatever it answered.
    plat::HRESULT result =
        raw_Read(rasterName.get(), metaName.get(), static_cast<plat::LONG>(ZRNHAL_BOUNDARY_PAGE));

    // When the payload has IRasterBlocksUnit, its buffer is fetched again after the read and set
    // back; if the buffer no longer answers IVBuffer, SetVBuffer receives null.
    if (optional) {
        plat::ComPtr<plat::IUnknown> again;
        if (const plat::HRESULT hr = blocks->GetVBuffer(again.out()); plat::FAILED(hr)) return hr;
        plat::ComPtr<IVBuffer> reattached;
        if (again) again.as(reattached);
        if (const plat::HRESULT hr = blocks->SetVBuffer(reattached.get()); plat::FAILED(hr)) return hr;
    }
    // A failure in any step from here on returns that step's HRESULT in place of the read's
    // result.
    if (m_pMetaBuffer) {
        if (const plat::HRESULT hr = CopyMetaData(*blocks.get(), descriptor.get()); plat::FAILED(hr))
            return hr;
    }
    // Cancellation is checked only after the read returns. On a cancel the service is told to
    // cancel, the payload is set to the job session level, and the result becomes E_ABORT,
    // whatever the read returned.
    if (m_pCancelStatus) {
        plat::VARIANT_BOOL cancelled = plat::VARIANT_FALSE;
        if (const plat::HRESULT hr = m_pCancelStatus->IsCancelled(&cancelled); plat::FAILED(hr)) return hr;
        if (cancelled) {
            SendHALControl(ZRNHAL_CC_CANCEL_OPERATION, nullptr);
            if (const plat::HRESULT hr = blocks->SetSessionLevel(kSessionLevelJob); plat::FAILED(hr))
                return hr;
            result = plat::E_ABORT;
        }
    }
    return result;
}

// The service's record of the read, handed to the payload: the document to its descriptor, the stream
// data to the side (or both sides) it belongs to. A record that does not lie inside the buffer is not read.
plat::HRESULT CZRNHALScannerInProc::CopyMetaData(IRasterBlocks& blocks, IRasterBlockDescriptor* descriptor) {
    // A payload without a descriptor is logged but is not an error, so Produce can still succeed.
    if (!descriptor) {
        LogError(u"Produce found no descriptor on the payload for the metadata");
        return plat::S_OK;
    }
    plat::LONGLONG size = 0;
    if (const plat::HRESULT hr = m_pMetaBuffer->GetSize(&size); plat::FAILED(hr)) return hr;
    void* view = nullptr;
    // The whole buffer is mapped, and from here every path reaches Unmap.
    if (const plat::HRESULT hr = m_pMetaBuffer->Map(0, size, &view); plat::FAILED(hr)) return hr;
    plat::HRESULT hr = plat::S_OK;
    const auto record =
        ReadMetaBufferRecord({static_cast<const plat::BYTE*>(view), static_cast<std::size_t>(size)});
    // An invalid record is logged and skipped; the result is then Unmap's.
    if (!record) {
        LogError(u"Produce found an invalid metadata record");
    } else {
        hr = descriptor->SetMetaDataXML(plat::Bstr(record->xml).get());
        // An empty span from the record is a side it passes nothing to; a half of 0 bytes is still passed.
        if (plat::SUCCEEDED(hr) && record->front.data())
            hr = blocks.SetFrontStreamData(record->front.data(),
                                           static_cast<plat::LONG>(record->front.size()));
        if (plat::SUCCEEDED(hr) && record->back.data())
            hr = blocks.SetBackStreamData(record->back.data(), static_cast<plat::LONG>(record->back.size()));
    }
    const plat::HRESULT unmapped = m_pMetaBuffer->Unmap(view);
    // An earlier failure wins over Unmap's result. For example, E_FAIL from SetMetaDataXML gives
    // E_FAIL even when Unmap succeeds, and success there gives Unmap's own result.
    return plat::FAILED(hr) ? hr : unmapped;
}

// Asks the service to allocate a named buffer through the normal routing. For strName Raster1 and
// lReqSize 4096, the XML sent is
// <Parameters><MMFName>Raster1</MMFName><ReqSize>4096</ReqSize></Parameters>.
plat::HRESULT CZRNHALScannerInProc::CreateMMFile(plat::BSTR strName, plat::LONG lReqSize) {
    plat::HRESULT hr = plat::E_FAIL;
    TracedCall trace(*this, u"CreateMMFile");
    trace.input(&hr, u"strName = %s, lReqSize = %d", TextOrNULL(strName), lReqSize);
    try {
        const plat::Bstr parameters(plat::FormatW(
            u"<Parameters><MMFName>%s</MMFName><ReqSize>%d</ReqSize></Parameters>", strName, lReqSize));
        hr = SendHALControl(ZRNHAL_CC_ALLOCATEVBUFF, parameters.get());
    } catch (const std::bad_alloc&) {
        hr = plat::E_OUTOFMEMORY;
    }
    return hr;
}

// Takes the same route as CreateMMFile, sending only the name with RELEASEVBUFF.
plat::HRESULT CZRNHALScannerInProc::ReleaseMMFile(plat::BSTR strName) {
    plat::HRESULT hr = plat::E_FAIL;
    TracedCall trace(*this, u"ReleaseMMFile");
    trace.input(&hr, u"strName = %s", strName);
    try {
        const plat::Bstr parameters(
            plat::FormatW(u"<Parameters><MMFName>%s</MMFName></Parameters>", strName));
        hr = SendHALControl(ZRNHAL_CC_RELEASEVBUFF, parameters.get());
    } catch (const std::bad_alloc&) {
        hr = plat::E_OUTOFMEMORY;
    }
    return hr;
}

plat::HRESULT CZRNHALScannerInProc::raw_DLLPath(plat::BSTR* strDLLPath) {
    plat::HRESULT hr = plat::E_FAIL;
    TracedCall trace(*this, u"raw_DLLPath");
    trace.input(&hr, u"strDLLPath = 0x%08X", Address(strDLLPath));
    // A null out pointer gives E_FAIL. Otherwise the output is nulled first, so every later return
    // leaves it defined.
    if (!strDLLPath) return hr;
    hr = plat::S_OK;
    *strDLLPath = nullptr;
    try {
        std::u16string path = GetModulePath().substr(0, kMaxModulePath);
        // The module's own path is native when it lies outside the prefix.
        const std::size_t cut = path.find_last_of(u"\\/");
        // A path with no separator is only logged, and the call returns S_OK with a null path.
        if (path.empty() || cut == std::u16string::npos) {
            LogError(u"raw_DLLPath cannot find the path of %s", m_strOwnModule);
            return hr;
        }
        path.resize(cut + 1);
        path += m_strPanelModule;
        *strDLLPath = plat::SysAllocStringLen(path.data(), static_cast<plat::UINT>(path.size()));
        if (!*strDLLPath) hr = plat::E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
        hr = plat::E_OUTOFMEMORY;
    }
    return hr;
}
