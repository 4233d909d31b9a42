// Starting and stopping the process's button thread.
#include "lld/core/vivid_avadov_ava.h"

void VIVIDAvadovAVA::StartButtonThread() {}

DWORD VIVIDAvadovAVA::StopButtonThread() {
    return 0;
}
