// The service scanner's read of one block: at the end of a job the LCD's counter pages are drawn again,
// because the job has changed the counters they show.
#include "hal/scanner/lcd_state.h"
#include "hal/scanner/zrn_hal_scanner.h"
#include "lld/contract/read_boundaries.h"

plat::BOOL CZRNHALScanner::ReadBlock(void* hDevice, plat::BYTE* pbyBuffer, std::size_t* pstSize,
                                     plat::BSTR* pstrMetaData, plat::DWORD* pdwBoundary) {
    const plat::BOOL ok =
        CZRNHALScannerBase::ReadBlock(hDevice, pbyBuffer, pstSize, pstrMetaData, pdwBoundary);
    LcdState& state = LcdState::Instance();
    if (!pdwBoundary || *pdwBoundary < ZRNHAL_BOUNDARY_JOB || state.LcdPageMode() != 0) return ok;
    if (state.SavedIndicator() == LcdState::kNoSavedIndicator && state.ScreenId() != TwainScreenId) {
        RenderInfoPage(9);
    } else {
        for (plat::DWORD slot : {2u, 4u, 6u, 8u})
            RenderInfoPage(slot);
    }
    return ok;
}
