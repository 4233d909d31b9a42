// The device's power times, sent with the active command family.
#include "lld/core/vivid_avadov_ava.h"

// The scanner object's timeout field is shared and other commands leave their own values in it, so
// it is set here before the send; m_bNewFamily picks the command variant.
bool VIVIDAvadovAVA::SendPowerSavingTime(WORD wMinutes) {
    m_RudizorScanner.m_dwTimeout = m_dwCommandTimeout;
    return m_bNewFamily ? m_RudizorScanner.SendPowerSavingTimeNew(wMinutes)
                        : m_RudizorScanner.SendPowerSavingTime(wMinutes);
}

bool VIVIDAvadovAVA::SendPowerOffTime(WORD wMinutes) {
    m_RudizorScanner.m_dwTimeout = m_dwCommandTimeout;
    return m_bNewFamily ? m_RudizorScanner.SendPowerOffTimeNew(wMinutes)
                        : m_RudizorScanner.SendPowerOffTime(wMinutes);
}

bool VIVIDAvadovAVA::SupportsPowerOffTime(const RudizorInq& inquiry) {
    constexpr BYTE kPowerOffBits = 0x05;  // byte 149, bits 0 and 2
    // Both bits must be set, so an ExtCaps1[3] value of 0x01 or 0x04 gives false and 0x05 or 0x07
    // gives true.
    return (inquiry.ExtCaps1[3] & kPowerOffBits) == kPowerOffBits;
}
