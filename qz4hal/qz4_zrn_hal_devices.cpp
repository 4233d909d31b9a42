#include "qz4hal/qz4_zrn_hal.h"

HRESULT CQZ4ZRNHAL::FindDevice(LONG* found) {
    if (found) *found = 0;
    return plat::E_FAIL;
}

bool CQZ4ZRNHAL::ReadDriverKey(const std::u16string&, std::u16string*, std::u16string*, std::u16string*,
                               std::u16string*, bool) {
    return false;
}

void CQZ4ZRNHAL::PutListInFriendlyName() {
    m_bstrFriendlyName.attach(nullptr);
}

std::string CQZ4ZRNHAL::GetNetworkName() {
    return {};
}

bool CQZ4ZRNHAL::QueryFeature(const char16_t*) {
    return false;
}
