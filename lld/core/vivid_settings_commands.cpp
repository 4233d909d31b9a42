// The settings documents through the command words: the supported and current documents, a client's new
// settings, and the return to the defaults.
#include "lld/contract/result_codes.h"
#include "lld/core/vivid_avadov_ava.h"

namespace {

// Settings documents can be changed only while the driver is open or locked; closed, warming-up
// and scanning states are refused.
bool OpenOrLocked(DWORD state) {
    return state == ZRNLLD_STATUS_OPEN || state == ZRNLLD_STATUS_LOCKED;
}

}  // namespace

// Returns the supported document from the settings as is; a null document gives the LLD failure
// code.
DWORD VIVIDAvadovAVA::GetScannerSupportedString(BSTR* pstrOut) {
    *pstrOut = m_pSettings->GetSupported();
    if (*pstrOut) return 0;
    LogError(u"GetScannerSupportedString failed because m_pSettings->GetSupported failed");
    return ZRNLLD_ERR_LLD_FAILURE;
}

DWORD VIVIDAvadovAVA::GetScannerCurrentString(BSTR* pstrOut) {
    *pstrOut = m_pSettings->GetCurrent();
    if (*pstrOut) return 0;
    LogError(u"GetScannerCurrentString failed because m_pSettings->GetCurrent failed");
    return ZRNLLD_ERR_LLD_FAILURE;
}

// After the state check, the settings object and m_SettingsLink are passed to
// SetCurrentWithDevice, and its code is returned unchanged.
DWORD VIVIDAvadovAVA::SetScannerCurrentString(const char16_t* strIn) {
    if (!OpenOrLocked(m_ulStatus)) {
        LogError(u"SetScannerCurrentString failed because m_ulStatus is %d", m_ulStatus.load());
        return ZRNLLD_ERR_WRONG_SEQUENCE;
    }
    return SetCurrentWithDevice(*m_pSettings, m_SettingsLink, strIn);
}

// The output is cleared first, so every failure path leaves it null. After a reset, the new
// current document is returned.
DWORD VIVIDAvadovAVA::ResetCurrentSettings(BSTR* pstrOut) {
    *pstrOut = nullptr;
    if (!OpenOrLocked(m_ulStatus)) {
        LogError(u"ResetCurrentSettings failed because m_ulStatus is %d", m_ulStatus.load());
        return ZRNLLD_ERR_WRONG_SEQUENCE;
    }
    if (!m_pSettings->Reset()) {
        LogError(u"ResetCurrentSettings failed m_pSettings->Reset() failed");
        return ZRNLLD_ERR_LLD_FAILURE;
    }
    *pstrOut = m_pSettings->GetCurrent();
    if (*pstrOut) return 0;
    LogError(u"ResetCurrentSettings failed m_pSettings->GetCurrent() failed");
    return ZRNLLD_ERR_LLD_FAILURE;
}
