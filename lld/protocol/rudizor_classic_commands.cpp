// The classic family's commands that the transaction itself, the attach and the unit-ready wait need.
#include <algorithm>
#include <array>
#include "lld/protocol/rudizor_interface.h"

namespace {

using ClassicCdb = std::array<BYTE, 6>;

}  // namespace

bool CRudizorInterface::TestUnitReady() {
    LogInfo(u"Test Unit Ready Entered");
    const bool bResult = DoSCSICommand(ClassicCdb{0x00}, nullptr, 0, kDirectionNone);
    LogInfo(u"Test Unit Ready Exit. [%s]", bResult ? u"TRUE" : u"FALSE");
    return bResult;
}

bool CRudizorInterface::RequestSense(RudizorSenseData* pRecord) {
    LogInfo(u"Request Sense Entered");
    const bool bWasInSense = m_bInSenseRequest;
    m_bInSenseRequest = true;
    const BYTE byLength = m_bAltFormat ? kClassicAltSenseLength : kClassicSenseLength;
    std::array<BYTE, kClassicAltSenseLength> wire{};
    const bool bResult =
        DoSCSICommand(ClassicCdb{0x03, 0, 0, 0, byLength}, wire.data(), byLength, kDirectionIn);
    *pRecord = SenseFromClassicWire(std::span(wire).first(byLength));
    m_bInSenseRequest = bWasInSense;
    LogInfo(u"Request Sense Exit. [%s]", bResult ? u"TRUE" : u"FALSE");
    return bResult;
}

bool CRudizorInterface::Inquiry(RudizorInq* pRecord) {
    LogInfo(u"Inquiry Entered");
    constexpr BYTE kFirstLength = 96;
    constexpr std::size_t kMostLength = 159;
    pRecord->ProductQualifier = 0;
    BYTE* const bytes = reinterpret_cast<BYTE*>(pRecord);
    bool bResult = DoSCSICommand(ClassicCdb{0x12, 0, 0, 0, kFirstLength}, bytes, kFirstLength, kDirectionIn);
    if (pRecord->ProductQualifier == 6) {
        ConvertInquiryByteOrder(*pRecord);
        const auto byLength =
            static_cast<BYTE>(std::min<std::size_t>(pRecord->AdditionalLength + 5u, kMostLength));
        bResult = DoSCSICommand(ClassicCdb{0x12, 0, 0, 0, byLength}, bytes, byLength, kDirectionIn);
        if (bResult) ConvertInquiryByteOrder(*pRecord);
    }
    LogInfo(u"Inquiry Exit. [%s]", bResult ? u"TRUE" : u"FALSE");
    return bResult;
}

bool CRudizorInterface::ReleaseUnit(BYTE byControl) {
    LogInfo(u"Release Unit Entered");
    const bool bResult = DoSCSICommand(ClassicCdb{0x17, 0, 0, 0, 0, byControl}, nullptr, 0, kDirectionNone);
    LogInfo(u"Release Unit Exit. [%s]", bResult ? u"TRUE" : u"FALSE");
    return bResult;
}
