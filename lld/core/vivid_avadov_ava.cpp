#include "lld/core/vivid_avadov_ava.h"

#include "lld/contract/result_codes.h"
#include "lld/core/named_objects.h"
#include "platform/kernel/events_semaphores.h"
#include "support/device_path_names.h"

VIVIDAvadovAVA::VIVIDAvadovAVA(std::u16string_view devicePath)
    : VIVIDAvadovAVA(devicePath, u"ZRN RUdizor LLD") {}

VIVIDAvadovAVA::VIVIDAvadovAVA(std::u16string_view devicePath, const char16_t* featureLiteral)
    : CZRNBaseLLD(devicePath, featureLiteral), m_pSettings(std::make_unique<CScannerSettings_AV>()) {
    // One button thread per device across processes: whoever takes this token runs it.
    m_hButtonThreadToken = CreateTokenEvent(buttonThreadTokenName(devicePath));
}

VIVIDAvadovAVA::~VIVIDAvadovAVA() {
    CloseScanner();  // 0x8007 when the exports closed the object already
}

DWORD VIVIDAvadovAVA::SignalWakeupEvent() {
    if (!m_hWakeupEvent) return ZRNLLD_ERR_OUT_OF_MEMORY;
    plat::SetEvent(m_hWakeupEvent.get());
    return 0;
}
