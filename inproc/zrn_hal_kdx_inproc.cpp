/*
 * Builds the in-process KDX class, handing the scanner base its short name, the service instances'
 * class ids and its two module names.
 */
#include "inproc/zrn_hal_kdx_inproc.h"

#include "hal/contract/hal_definitions.h"

namespace {

std::array<std::u16string, 10> ServiceClassIds() {
    // Copies HAL_CLSID from the first ten entries of ZRNHALInstanceTable, in table order.
    std::array<std::u16string, 10> ids;
    for (std::size_t n = 0; n < ids.size(); ++n)
        ids[n] = ZRNHALInstanceTable[n].HAL_CLSID;
    return ids;
}

}  // namespace

CZRNHALKDXInProc::CZRNHALKDXInProc(plat::IUnknown* outer)
    : plat::Object<plat::IZRNHAL, IZRNMemMgr, IZRNUIModule, IZRNModule>(outer),
      CZRNHALScannerInProc(u"KDX", ServiceClassIds(), u"KDXIP.dll", u"KDXQJ.dll") {}
