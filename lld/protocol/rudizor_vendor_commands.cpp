// The 12-byte vendor family's command methods of CRudizorInterface.
#include <algorithm>
#include <cstring>
#include <vector>
#include "lld/contract/result_codes.h"
#include "lld/protocol/byte_order.h"
#include "lld/protocol/format_hex_bytes.h"
#include "lld/protocol/method_trace.h"
#include "lld/protocol/rudizor_interface.h"
#include "lld/protocol/vendor_command_blocks.h"

// Sets m_bInSenseRequest for the length of the exchange and then puts back the value it had on
// entry, so a sense request issued while another is under way leaves the outer flag as it found
// it. The record is cleared first and then decoded from the reply even when the command fails, so
// a failed request yields a record built from a zero-filled or partial reply.
bool CRudizorInterface::RequestSenseNew(RudizorSenseData* pRecord, int nMode) {
    MethodTrace trace(*this, u"RequestSense");
    const bool bWasInSense = m_bInSenseRequest;
    m_bInSenseRequest = true;
    *pRecord = {};
    std::array<BYTE, vendor::kSenseReplyLength> reply{};
    // Byte 10 carries the 44-byte reply length; byte 11 is 1 when nMode is 0 and 0 for every other
    // mode.
    const auto cdb = vendor::MakeCdb(vendor::kSenseRequest, vendor::kSenseReplyLength, nMode == 0 ? 1 : 0);
    const bool bResult = DoSCSICommand(cdb, reply.data(), reply.size(), kDirectionIn);
    *pRecord = SenseFromVendorReply(reply);
    LogSenseData(*pRecord);
    m_bInSenseRequest = bWasInSense;
    return trace.exit(bResult);
}

// The sense request doubles as the unit-ready test: the unit counts as ready only when the sense
// key comes back 0, and m_nLastError is set from the sense data on both outcomes.
bool CRudizorInterface::TestUnitReadyNew() {
    MethodTrace trace(*this, u"TestUnitReady");
    // A failed sense exchange is reported as a connection failure, not as a sense-derived code.
    if (!RequestSenseNew(&m_SenseData, 0)) {
        m_nLastError = ZRNLLD_ERR_CANNOT_CONNECT;
        return trace.exit(false);
    }
    m_nLastError = SenseToErrorCode(m_SenseData);
    return trace.exit(m_SenseData.senseKey() == 0);
}

// Two passes: a fixed-length head is read first, and the full reply is requested only when the
// head reports more data than it already holds.
bool CRudizorInterface::InquiryNew(RudizorInq* pRecord) {
    MethodTrace trace(*this, u"Inquiry");
    *pRecord = {};
    std::array<BYTE, 128> head{};
    auto cdb = vendor::MakeCdb(vendor::kInquiry, kInquiryHeadLength);
    if (!DoSCSICommand(cdb, head.data(), kInquiryHeadLength, kDirectionIn)) return trace.exit(false);
    // The reported length is the big-endian 16-bit value at bytes 3-4 of the head; a value no
    // larger than the head length ends the call with success and the record left cleared.
    const std::size_t reported = rudizor::getBE16(head, 3);
    if (reported <= kInquiryHeadLength) return trace.exit(true);
    // The second request reuses the same block with byte 10 set to the low byte of the reported
    // length; for example, a reported length of 96 puts 96 in byte 10 and requests 96 bytes.
    const auto lengthByte = static_cast<BYTE>(reported % 256);
    cdb[10] = lengthByte;
    // The buffer is never smaller than kInquiryReplyMinBuffer, even when less data is requested.
    std::vector<BYTE> reply(std::max(reported, kInquiryReplyMinBuffer), 0);
    if (!DoSCSICommand(cdb, reply.data(), lengthByte, kDirectionIn)) return trace.exit(false);
    // Only the bytes the data phase actually moved, and never more than were requested, are handed
    // to the decoder.
    const std::size_t received = std::min<std::size_t>(m_dwLastDataCount, lengthByte);
    *pRecord = InquiryFromVendorReply(std::span(reply).first(received), lengthByte);
    LogDataInfo(u"%s", InquiryDumpText(*pRecord));
    return trace.exit(true);
}

// Reads the 5-byte media check reply; byte 4 is the paper status and is copied out before any
// check, including when the command fails.
bool CRudizorInterface::MediaCheckNew(BYTE* pbyStatus) {
    MethodTrace trace(*this, u"MediaCheck");
    std::array<BYTE, vendor::kMediaCheckLength> reply{};
    const bool bResult = DoSCSICommand(vendor::MakeCdb(vendor::kMediaCheck, vendor::kMediaCheckLength),
                                       reply.data(), reply.size(), kDirectionIn);
    *pbyStatus = reply[4];
    if (bResult && m_dwLastDataCount < reply.size()) {
        // A reply cut short holds no paper status: read as one, a lost byte would end the job early.
        m_nLastError = MapWin32Error();
        return trace.exit(false);
    }
    // A failed command or a non-zero status returns at once; only a zero status goes on to a sense
    // request.
    if (!bResult || reply[4] != 0) return trace.exit(bResult);
    // With status 0, the sense data decides the outcome: an error code of 0 or 29 lets the result
    // follow the sense exchange, while any other code makes the call fail.
    const bool bSense = RequestSenseNew(&m_SenseData, 0);
    m_nLastError = SenseToErrorCode(m_SenseData);
    if (m_nLastError != 0 && m_nLastError != 29) return trace.exit(false);
    return trace.exit(bSense);
}

// A no-data block whose byte 11 carries the caller's control byte; ReleaseUnitNew builds the same
// block with its own operation code.
bool CRudizorInterface::ReserveUnitNew(BYTE byControl) {
    MethodTrace trace(*this, u"ReserveUnit");
    return trace.exit(
        DoSCSICommand(vendor::MakeCdb(vendor::kReserveUnit, 0, byControl), nullptr, 0, kDirectionNone));
}

bool CRudizorInterface::ReleaseUnitNew(BYTE byControl) {
    MethodTrace trace(*this, u"ReleaseUnit");
    return trace.exit(
        DoSCSICommand(vendor::MakeCdb(vendor::kReleaseUnit, 0, byControl), nullptr, 0, kDirectionNone));
}

bool CRudizorInterface::SetWindowNew(RudizorWindowParameterList* pList) {
    MethodTrace trace(*this, u"SetWindow");
    // Building the block can clear bits 4 and 5 of the descriptor's ADF byte inside *pList.
    auto block = vendor::WindowBlock(*pList);
    return trace.exit(DoSCSICommand(vendor::MakeCdb(vendor::kSetWindow, vendor::kWindowBlockLength),
                                    block.data(), block.size(), kDirectionOut));
}

bool CRudizorInterface::ResetFWNew() {
    MethodTrace trace(*this, u"ResetFW");
    // Sent as a write without data; the transaction turns it into a no-data command.
    return trace.exit(DoSCSICommand(vendor::MakeCdb(vendor::kResetFirmware), nullptr, 0, kDirectionOut));
}

// Reports success without sending anything to the device.
bool CRudizorInterface::ObjectPositionNew() {
    LogInfo(u"Function not supported");
    return true;
}

// The block carries the data type in bytes 3-4 and dwSize in bytes 7-10; the hex dump of the whole
// buffer is logged whether or not the read succeeded.
bool CRudizorInterface::ReadNew(WORD wType, BYTE* pBuffer, DWORD dwSize) {
    const bool bResult =
        DoSCSICommand(vendor::MakeTransferCdb(vendor::kRead, wType, dwSize), pBuffer, dwSize, kDirectionIn);
    if (pBuffer && DataInfoOn())
        LogDataInfo(u"Read Data Type 0x%02X: %s", wType, FormatHexBytes({pBuffer, dwSize}));
    return bResult;
}

// Logs the outgoing bytes before the transfer, so they appear in the log even when the send fails.
bool CRudizorInterface::SendNew(WORD wType, BYTE* pBuffer, DWORD dwSize) {
    if (pBuffer && DataInfoOn())
        LogDataInfo(u"Send Data Type 0x%02X: %s", wType, FormatHexBytes({pBuffer, dwSize}));
    return DoSCSICommand(vendor::MakeTransferCdb(vendor::kSend, wType, dwSize), pBuffer, dwSize,
                         kDirectionOut);
}

// The vector is taken by value, so its storage stays valid for the whole send.
bool CRudizorInterface::SendData(WORD wType, std::vector<BYTE> data) {
    return SendNew(wType, data.data(), static_cast<DWORD>(data.size()));
}

// The record is copied from offset 4 of the 36-byte reply, after the reply header, and turned to
// host order; this happens even when the read fails, in which case it comes from zero-filled
// bytes.
bool CRudizorInterface::ReadCalibrationFormatNew(RudizorCalibrationFormat* pRecord) {
    MethodTrace trace(*this, u"ReadCalibrationFormat");
    std::array<BYTE, vendor::kCalibrationReplyLength> reply{};
    const bool bResult = ReadNew(vendor::kReadCalibrationFormat, reply.data(), reply.size());
    std::memcpy(pRecord, reply.data() + 4, sizeof *pRecord);
    ConvertCalibrationFormatByteOrder(*pRecord);
    LogDataInfo(u"%s", CalibrationFormatDumpText(*pRecord));
    return trace.exit(bResult);
}

// Like InquiryNew, reads a header first and the full block only when the announced length exceeds
// it.
bool CRudizorInterface::ReadNVRAMNew(RudizorNVMData* pRecord) {
    MethodTrace trace(*this, u"ReadNVRAM");
    *pRecord = {};
    std::array<BYTE, kInquiryHeadLength> head{};
    if (!ReadNew(vendor::kReadNVRAM, head.data(), head.size())) return trace.exit(false);
    // The announced length comes from the reply header, which has one of two layouts: with byte 2
    // equal to 2, the length is the 16-bit value at bytes 3-4; otherwise it is byte 3.
    const std::size_t length = vendor::ReplyDataLength(head);
    if (length <= kInquiryHeadLength) return trace.exit(true);
    std::vector<BYTE> reply(std::max(length, kNVRAMReplyMinBuffer), 0);
    if (!ReadNew(vendor::kReadNVRAM, reply.data(), static_cast<DWORD>(length))) return trace.exit(false);
    // The record starts after the 4- or 5-byte header, whichever layout the full reply uses.
    std::memcpy(pRecord, reply.data() + vendor::ReplyHeaderLength(reply), sizeof *pRecord);
    ConvertNVMDataByteOrder(*pRecord);
    LogDataInfo(u"%s", NVMDataDumpText(*pRecord));
    return trace.exit(true);
}

bool CRudizorInterface::ReadBackgroundRasterNew(BYTE* pBuffer, DWORD dwSize) {
    MethodTrace trace(*this, u"ReadBackgroundRaster");
    return trace.exit(ReadNew(vendor::kReadBackgroundRaster, pBuffer, dwSize));
}

// The lamp status is byte 4 of the 5-byte reply and is copied out even when the read fails.
bool CRudizorInterface::ReadLampStatusNew(BYTE* pbyStatus) {
    MethodTrace trace(*this, u"ReadLampStatus");
    std::array<BYTE, vendor::kLampStatusLength> reply{};
    const bool bResult = ReadNew(vendor::kReadLampStatus, reply.data(), reply.size());
    *pbyStatus = reply[4];
    return trace.exit(bResult);
}

bool CRudizorInterface::ReadButtonStatusNew(RudizorButtonStatus* pRecord) {
    MethodTrace trace(*this, u"ReadButtonStatus");
    std::array<BYTE, vendor::kButtonReplyLength> reply{};
    const bool bResult = ReadNew(vendor::kReadButtonStatus, reply.data(), reply.size());
    // The button record follows the 4-byte reply header and is copied without any byte-order
    // change.
    std::memcpy(pRecord, reply.data() + 4, sizeof *pRecord);
    for (const std::u16string& line : ButtonStatusDumpLines(*pRecord))
        LogDataInfo(u"%s", line);
    return trace.exit(bResult);
}

// pBuffer must hold 7 bytes; the 16-bit value at bytes 5-6 is turned around in place after the
// read.
bool CRudizorInterface::ReadDuplexTransferMode(BYTE* pBuffer) {
    MethodTrace trace(*this, u"ReadDuplexTransferMode");
    const bool bResult = ReadNew(vendor::kReadDuplexTransferMode, pBuffer, vendor::kDuplexModeLength);
    rudizor::flip({pBuffer, vendor::kDuplexModeLength}, 5, 2);
    return trace.exit(bResult);
}

// pHeader must hold 20 bytes; its fields are turned to host order in place after the read.
bool CRudizorInterface::ReadLCDStringInfoHeaderNew(BYTE* pHeader) {
    MethodTrace trace(*this, u"ReadLCDStringInfoHeader");
    const bool bResult = ReadNew(vendor::kReadLCDStringInfo, pHeader, vendor::kLCDStringInfoLength);
    vendor::ConvertLCDStringInfoHeader(
        std::span<BYTE, vendor::kLCDStringInfoLength>(pHeader, vendor::kLCDStringInfoLength));
    return trace.exit(bResult);
}

bool CRudizorInterface::ReadLCDSpecifyStringDataAllNew(BYTE* pBuffer, WORD wSize) {
    MethodTrace trace(*this, u"ReadLCDSpecifyStringDataAll");
    const bool bResult = ReadNew(vendor::kReadLCDStringData, pBuffer, wSize);
    // Only the header and the entries that the announced total length covers inside wSize are
    // converted.
    vendor::ConvertLCDStringData({pBuffer, wSize});
    return trace.exit(bResult);
}

// Reads one image block and, on failure, looks at the stored sense data to tell a short final or
// partial block apart from a real error.
bool CRudizorInterface::ReadImageData(BYTE* pBuffer, DWORD dwSize, DWORD* pdwCount, bool* pbEnd,
                                      DWORD* pdwValue1, DWORD* pdwValue2, DWORD* pdwValue3,
                                      DWORD* pdwDataCount, bool* pbSecond) {
    if (pbSecond) *pbSecond = false;
    bool bResult;
    // The new protocol reads data type 0 through the vendor READ block; otherwise Read(0, …) is
    // used.
    if (m_bNewProtocol) {
        bResult = ReadNew(vendor::kReadImage, pBuffer, dwSize);
    } else {
        bResult = Read(0, pBuffer, dwSize);
    }
    if (bResult && m_dwLastDataCount < dwSize) {
        // A good status after a data phase that moved less than the block: the rest of the block never
        // arrived, so it must not be delivered as image data.
        m_nLastError = MapWin32Error();
        bResult = false;
    }
    if (bResult) {
        *pdwCount = dwSize;
        *pbEnd = false;
    } else {
        *pdwCount = 0;
        // A short end needs sense key 3 or the incorrect-length flag, together with ASC 0x80 and
        // an ASCQ of 0x04, 0x21 or 0x22.
        const RudizorSenseData& s = m_SenseData;
        const bool bShortEnd = (s.senseKey() == 3 || s.incorrectLength()) && s.ASC == 0x80 &&
                               (s.ASCQ == 0x04 || s.ASCQ == 0x21 || s.ASCQ == 0x22);
        if (bShortEnd) {
            const DWORD dwInfo = s.InfoBytes;
            // When InfoBytes exceeds the block, the whole block is counted; otherwise the count
            // comes from InfoBytes, according to the value *pbEnd holds at this point. For
            // example, with dwSize 4096, InfoBytes 5000 and CommandInfo 3000, the count becomes
            // 4096 and is then lowered to 3000.
            DWORD dwCount = dwInfo > dwSize ? dwSize : *pbEnd ? dwSize - dwInfo : dwInfo;
            // Never more than the data phase moved, when it moved anything.
            if (s.CommandInfo != 0) dwCount = std::min<DWORD>(dwCount, s.CommandInfo);
            *pdwCount = dwCount;
            *pdwValue1 = s.vendorValue1();
            *pdwValue2 = s.vendorValue2();
            *pdwValue3 = s.Vendor3;
            // ASCQ 0x04 marks the end with success; 0x21 marks the end but keeps the failure; 0x22
            // sets *pbSecond and succeeds without touching *pbEnd.
            if (s.ASCQ == 0x04) {
                *pbEnd = true;
                bResult = true;
            } else if (s.ASCQ == 0x21) {
                *pbEnd = true;
            } else {
                if (pbSecond) *pbSecond = true;
                bResult = true;
            }
        }
    }
    *pdwDataCount = m_SenseData.CommandInfo;
    return bResult;
}

bool CRudizorInterface::SendGammaChannel(WORD wChannel, const BYTE* pTable, DWORD dwTableSize) {
    return SendData(vendor::kSendGamma, vendor::GammaTableData(wChannel, {pTable, dwTableSize}));
}

bool CRudizorInterface::SendGammaTablesNew(const BYTE* pRed, const BYTE* pGreen, const BYTE* pBlue,
                                           DWORD dwTableSize) {
    MethodTrace trace(*this, u"SendGammaTables");
    // Red, green and blue go out as channels 0, 1 and 2; the && chain stops at the first channel
    // that fails.
    return trace.exit(SendGammaChannel(0, pRed, dwTableSize) && SendGammaChannel(1, pGreen, dwTableSize) &&
                      SendGammaChannel(2, pBlue, dwTableSize));
}

bool CRudizorInterface::SendMatrixNew(const RudizorColorMatrix* pMatrix) {
    MethodTrace trace(*this, u"SendMatrix");
    return trace.exit(SendData(vendor::kSendMatrix, vendor::MatrixData(*pMatrix)));
}

bool CRudizorInterface::SendNVRAMNew(const RudizorNVMData* pRecord) {
    MethodTrace trace(*this, u"SendNVRAM");
    return trace.exit(SendData(vendor::kSendNVRAM, vendor::NVRAMSendData(*pRecord)));
}

bool CRudizorInterface::SendFlashRAMNew(const BYTE* pImage, DWORD dwLength) {
    MethodTrace trace(*this, u"SendFlashRAM");
    auto data = vendor::FlashRAMData({pImage, dwLength});
    // An image too large for the 32-bit length fields fails with an invalid-parameter error, and
    // nothing is sent.
    if (!data) {
        m_nLastError = ZRNLLD_ERR_INVALID_PARAMETER;
        return trace.exit(false);
    }
    return trace.exit(SendData(vendor::kSendFlashRAM, std::move(*data)));
}

bool CRudizorInterface::SendJPEGQuantizationTablesNew(const BYTE* pTables) {
    MethodTrace trace(*this, u"SendJPEGQuantizationTables");
    // pTables must point at 128 bytes of tables.
    return trace.exit(
        SendData(vendor::kSendJPEGQuantization,
                 vendor::JPEGQuantizationData(std::span<const BYTE, vendor::kQuantizationTablesLength>(
                     pTables, vendor::kQuantizationTablesLength))));
}

bool CRudizorInterface::SendTruncLenNew(bool bHead, DWORD dwLength) {
    MethodTrace trace(*this, u"SendTruncLen");
    // bHead selects the head-truncation type 0x96 over the tail type 0x95; only the low 16 bits of
    // dwLength reach the device.
    return trace.exit(SendData(bHead ? vendor::kSendHeadTruncation : vendor::kSendTailTruncation,
                               vendor::TruncLenData(dwLength)));
}

bool CRudizorInterface::SendIPNew(const BYTE* pBlock) {
    MethodTrace trace(*this, u"SendIP");
    // Under the old protocol, this fails without any I/O and without setting m_nLastError.
    if (!m_bNewProtocol) return trace.exit(false);
    return trace.exit(SendData(
        vendor::kSendImageProcessing,
        vendor::IPData(std::span<const BYTE, vendor::kIPBlockLength>(pBlock, vendor::kIPBlockLength))));
}

bool CRudizorInterface::SendPaperMoveNew(BYTE byCode) {
    MethodTrace trace(*this, u"SendPaperMove");
    return trace.exit(SendData(vendor::kSendPaperMove, vendor::PaperMoveData(byCode)));
}

bool CRudizorInterface::SendLEDNumNew(BYTE byNumber) {
    MethodTrace trace(*this, u"SendLEDNum");
    return trace.exit(SendData(vendor::kSendLEDNum, vendor::LEDNumData(byNumber)));
}

bool CRudizorInterface::SendLCDDisplayData(BYTE* pBuffer, DWORD dwBufferLength) {
    MethodTrace trace(*this, u"SendLCDDisplayData");
    // A null buffer, a frame count outside 1-255, or an upload larger than the buffer all fail
    // with an invalid-parameter error. Otherwise the header is rewritten in the caller's buffer,
    // and only the computed size is sent.
    const std::optional<std::size_t> size =
        pBuffer ? vendor::PrepareLCDDisplayData({pBuffer, dwBufferLength}) : std::nullopt;
    if (!size) {
        m_nLastError = ZRNLLD_ERR_INVALID_PARAMETER;
        return trace.exit(false);
    }
    return trace.exit(SendNew(vendor::kSendLCDDisplay, pBuffer, static_cast<DWORD>(*size)));
}

bool CRudizorInterface::SendPowerSavingTimeNew(WORD wMinutes) {
    MethodTrace trace(*this, u"SendPowerSavingTime");
    // The power-saving and power-off times share one data layout and differ only in the SEND data
    // type.
    return trace.exit(SendData(vendor::kSendPowerSavingTime, vendor::PowerMinutesData(wMinutes)));
}

bool CRudizorInterface::SendPowerOffTimeNew(WORD wMinutes) {
    MethodTrace trace(*this, u"SendPowerOffTime");
    return trace.exit(SendData(vendor::kSendPowerOffTime, vendor::PowerMinutesData(wMinutes)));
}
