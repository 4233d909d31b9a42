// The end of a job in the service's scanner: the LCD's counter pages are drawn again, because the job has
// changed the counters they show.
#include "hal/scanner/lcd_state.h"
#include "hal/scanner/zrn_hal_scanner.h"

CZRNHALScanner::~CZRNHALScanner() {
    // A job end still waiting for its Read's answer is finished while this scanner's own pages can be drawn.
    m_jobEnd.RunPending();
}

void CZRNHALScanner::EndJob(void* hDevice) {
    CZRNHALScannerBase::EndJob(hDevice);
    LcdState& state = LcdState::Instance();
    if (state.LcdPageMode() != 0) return;
    if (state.SavedIndicator() == LcdState::kNoSavedIndicator && state.ScreenId() != TwainScreenId) {
        RenderInfoPage(9);
    } else {
        for (plat::DWORD slot : {2u, 4u, 6u, 8u})
            RenderInfoPage(slot);
    }
}
