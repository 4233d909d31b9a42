#pragma once
#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

// A module of the framework's image pipeline. Dual: its own methods follow IDispatch's, so Control is
// slot 7 wherever a caller reaches it through the table. Nothing invokes it through IDispatch.
struct IZRNModule : plat::IDispatch {
    // The HAL control word, as IZRNHAL::Control takes it.
    virtual plat::HRESULT Control(plat::LONG lCC, plat::BSTR strXMLIn, plat::BSTR* pstrXMLOut,
                                  plat::VARIANT* pvBufIn, plat::VARIANT* pvBufOut) = 0;
    // Hands the module its place in the pipeline and the job's settings: the module before it (null for
    // a source module), the pipeline's cancel-status object (any interface of it, or null) and the
    // settings document. `pipeline` and `modSuccessor` are the framework's and may be null.
    virtual plat::HRESULT Configure(plat::IUnknown* pipeline, plat::IUnknown* modPrecursor,
                                    plat::IUnknown* modSuccessor, plat::IUnknown* cancelStatus,
                                    plat::BSTR strSettings) = 0;
    // Fills one payload (a RasterBlocks object) with the next sheet.
    virtual plat::HRESULT Produce(plat::IUnknown* plData) = 0;

  protected:
    ~IZRNModule() = default;
};

inline constexpr plat::IID IID_IZRNModule{
    0x699829B9, 0xC68F, 0x4EC1, {0x8F, 0x14, 0x63, 0xAA, 0x81, 0x24, 0x40, 0x94}};

template <>
struct plat::InterfaceId<IZRNModule> {
    static constexpr const IID& value = IID_IZRNModule;
};
