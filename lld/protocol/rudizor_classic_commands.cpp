// The classic family's 6-byte commands and SET WINDOW.
#include <algorithm>
#include <array>
#include "lld/protocol/byte_order.h"
#include "lld/protocol/format_hex_bytes.h"
#include "lld/protocol/method_trace.h"
#include "lld/protocol/rudizor_interface.h"

namespace {

using ClassicCdb = std::array<BYTE, 6>;

// The SET WINDOW list's multi-byte fields (list offsets), turned between host and device order.
constexpr std::array<std::size_t, 11> kWindowWordFields{6, 10, 12, 35, 38, 42, 53, 55, 59, 61, 63};
// The four 4-byte fields sit between the words at 12 and 35.
constexpr std::array<std::size_t, 4> kWindowDwordFields{14, 18, 22, 26};

// A swap undone by a second identical swap, so two calls return the list to where it started.
void flipWindowFields(RudizorWindowParameterList& list) {
    const auto bytes = rudizor::recordBytes(list);
    for (const std::size_t at : kWindowWordFields)
        rudizor::flip(bytes, at, 2);
    for (const std::size_t at : kWindowDwordFields)
        rudizor::flip(bytes, at, 4);
}

}  // namespace

// Opcode 0 with every other byte zero and no data phase; the result is whatever DoSCSICommand
// reports.
bool CRudizorInterface::TestUnitReady() {
    ClassicMethodTrace trace(*this, u"Test Unit Ready");
    return trace.exit(DoSCSICommand(ClassicCdb{0x00}, nullptr, 0, kDirectionNone));
}

bool CRudizorInterface::ResetUnit() {
    ClassicMethodTrace trace(*this, u"Reset Unit");
    // Same opcode as TestUnitReady; only the last byte, set to 1, tells the two apart.
    return trace.exit(DoSCSICommand(ClassicCdb{0x00, 0, 0, 0, 0, 1}, nullptr, 0, kDirectionNone));
}

bool CRudizorInterface::RequestSense(RudizorSenseData* pRecord) {
    ClassicMethodTrace trace(*this, u"Request Sense");
    // The flag is saved and put back rather than cleared, so a nested call leaves an outer
    // request's flag as it was.
    const bool bWasInSense = m_bInSenseRequest;
    m_bInSenseRequest = true;
    const BYTE byLength = m_bAltFormat ? kClassicAltSenseLength : kClassicSenseLength;
    // The buffer is sized for the longer alternate format so either length fits. The record is
    // decoded and logged whether or not the command succeeded.
    std::array<BYTE, kClassicAltSenseLength> wire{};
    const bool bResult =
        DoSCSICommand(ClassicCdb{0x03, 0, 0, 0, byLength}, wire.data(), byLength, kDirectionIn);
    *pRecord = SenseFromClassicWire(std::span(wire).first(byLength));
    LogSenseData(*pRecord);
    m_bInSenseRequest = bWasInSense;
    return trace.exit(bResult);
}

bool CRudizorInterface::MediaCheck(BYTE* pbyStatus, BYTE byCheckType) {
    ClassicMethodTrace trace(*this, u"Media Check");
    BYTE byStatus = 0;
    // The check type goes in byte 3 and one status byte is asked for; the caller's byte gets 0
    // unless the device wrote one.
    const bool bResult = DoSCSICommand(ClassicCdb{0x08, 0, 0, byCheckType, 1}, &byStatus, 1, kDirectionIn);
    *pbyStatus = byStatus;
    return trace.exit(bResult);
}

bool CRudizorInterface::Inquiry(RudizorInq* pRecord) {
    ClassicMethodTrace trace(*this, u"Inquiry");
    constexpr BYTE kFirstLength = 96;
    // The family reads at most this much; the record's tail stays as it was.
    constexpr std::size_t kMostLength = 159;
    constexpr BYTE kScanner = 6;
    // Clearing the qualifier first means a failed or short first read cannot pass the scanner test
    // on a leftover value.
    pRecord->ProductQualifier = 0;
    BYTE* const bytes = reinterpret_cast<BYTE*>(pRecord);
    // The first 96-byte read only supplies the additional length; the full record is read a second
    // time only when the qualifier says scanner.
    bool bResult = DoSCSICommand(ClassicCdb{0x12, 0, 0, 0, kFirstLength}, bytes, kFirstLength, kDirectionIn);
    if (pRecord->ProductQualifier == kScanner) {
        ConvertInquiryByteOrder(*pRecord);
        // AdditionalLength plus 5, capped at 159: 91 gives 96, and 200 gives 159.
        const auto byLength =
            static_cast<BYTE>(std::min<std::size_t>(pRecord->AdditionalLength + 5u, kMostLength));
        bResult = DoSCSICommand(ClassicCdb{0x12, 0, 0, 0, byLength}, bytes, byLength, kDirectionIn);
        if (bResult) {
            ConvertInquiryByteOrder(*pRecord);
            // A non-scanner reply skips both the conversion and the dump, returning the first
            // read's result.
            LogDataInfo(u"%s", InquiryDumpText(*pRecord));
        }
    }
    return trace.exit(bResult);
}

bool CRudizorInterface::ReserveUnit(BYTE byControl) {
    ClassicMethodTrace trace(*this, u"Reserve Unit");
    // The control byte goes in the last byte of the block; ReleaseUnit does the same with opcode
    // 0x17.
    return trace.exit(DoSCSICommand(ClassicCdb{0x16, 0, 0, 0, 0, byControl}, nullptr, 0, kDirectionNone));
}

bool CRudizorInterface::ReleaseUnit(BYTE byControl) {
    ClassicMethodTrace trace(*this, u"Release Unit");
    return trace.exit(DoSCSICommand(ClassicCdb{0x17, 0, 0, 0, 0, byControl}, nullptr, 0, kDirectionNone));
}

bool CRudizorInterface::Scan() {
    ClassicMethodTrace trace(*this, u"Scan");
    return trace.exit(DoSCSICommand(ClassicCdb{0x1B, 0, 0, 0, 0, 0x80}, nullptr, 0, kDirectionNone));
}

bool CRudizorInterface::SetWindow(RudizorWindowParameterList* pList) {
    ClassicMethodTrace trace(*this, u"Set Window");
    // Never more than the list holds, whatever its length field says.
    const auto byLength = static_cast<BYTE>(
        std::min<std::size_t>(rudizor::recordBytes(*pList)[6] + 8u, sizeof(RudizorWindowParameterList)));
    flipWindowFields(*pList);
    const auto bytes = rudizor::recordBytes(*pList);
    if (DataInfoOn()) LogDataInfo(u"Window: %s", FormatHexBytes(bytes.first(byLength)));
    // Ten-byte block with the transfer length in byte 8 only.
    const std::array<BYTE, 10> cdb{0x24, 0, 0, 0, 0, 0, 0, 0, byLength};
    const bool bResult = DoSCSICommand(cdb, bytes.data(), byLength, kDirectionOut);
    // The second flip restores host order whether or not the command succeeded, so the caller's
    // list comes back unchanged.
    flipWindowFields(*pList);
    return trace.exit(bResult);
}

bool CRudizorInterface::ObjectPosition() {
    ClassicMethodTrace trace(*this, u"Object Position");
    // A ten-byte block carrying only opcode 0x31, with no data phase.
    return trace.exit(DoSCSICommand(std::array<BYTE, 10>{0x31}, nullptr, 0, kDirectionNone));
}
