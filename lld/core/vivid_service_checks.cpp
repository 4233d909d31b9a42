// The checks every device service makes first: the scanner locked by the caller, and a DWORD of input.
#include "lld/contract/result_codes.h"
#include "lld/core/dword_input.h"
#include "lld/core/vivid_avadov_ava.h"

DWORD VIVIDAvadovAVA::RequireLocked(const char16_t* operation) {
    if (m_ulStatus == ZRNLLD_STATUS_LOCKED) return 0;
    LogError(u"%s failed because m_ulStatus is %d", operation, m_ulStatus.load());
    return ZRNLLD_ERR_WRONG_SEQUENCE;
}

DWORD VIVIDAvadovAVA::RequireLockedInput(const char16_t* operation, const char16_t* sizeName, const void* pIn,
                                         std::size_t stSizeIn, DWORD& value) {
    if (const DWORD code = RequireLocked(operation)) return code;
    const auto input = DwordInput(pIn, stSizeIn);
    if (!input) {
        LogError(u"%s failed because %s = %d", operation, sizeName, stSizeIn);
        return ZRNLLD_ERR_INVALID_PARAMETER;
    }
    value = *input;
    return 0;
}
