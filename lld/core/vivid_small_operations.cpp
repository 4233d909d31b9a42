// The family's small operations that need no device.
#include "lld/contract/result_codes.h"
#include "lld/core/vivid_avadov_ava.h"

// Always returns not implemented, whatever the arguments.
DWORD VIVIDAvadovAVA::SetLCDLanguage(const char16_t*, DWORD) {
    return ZRNLLD_ERR_NOT_IMPLEMENTED;
}

DWORD VIVIDAvadovAVA::ReservedCommand(void*, const char16_t*) {
    return ZRNLLD_ERR_NOT_IMPLEMENTED;
}

// The gamma tables come straight from the settings object.
void VIVIDAvadovAVA::GetGammaTable(const BYTE** red, const BYTE** green, const BYTE** blue, DWORD* size) {
    m_pSettings->GetGammaTable(red, green, blue, size);
}

void VIVIDAvadovAVA::ReservedNoOp() {}

// Always false, so this family never offers a firmware update.
bool VIVIDAvadovAVA::CanUpdateFirmware() {
    return false;
}

// Leaves the descriptor bytes unchanged.
void VIVIDAvadovAVA::AdjustWindowDescriptor(BYTE*, std::size_t) {}
