// Starting and stopping the process's button thread.
#include "lld/core/button_thread_control.h"
#include "lld/core/vivid_avadov_ava.h"

void VIVIDAvadovAVA::StartButtonThread() {
    // A failed start leaves the buttons off; the open goes on.
    ProcessButtonThread().StartThread(*this, m_strDevicePath, m_hButtonThreadToken.get(),
                                      m_dwButtonThreadWait);
}

DWORD VIVIDAvadovAVA::StopButtonThread() {
    return ProcessButtonThread().StopThread(*this, m_dwButtonThreadWait);
}
