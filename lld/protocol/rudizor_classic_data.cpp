// The classic family's READ(10) and SEND(10) commands and the data types that go through them.
#include <array>
#include <cstring>
#include <vector>
#include "lld/contract/result_codes.h"
#include "lld/protocol/byte_order.h"
#include "lld/protocol/format_hex_bytes.h"
#include "lld/protocol/method_trace.h"
#include "lld/protocol/rudizor_interface.h"

namespace {

constexpr BYTE kReadOperation = 0x28;
constexpr BYTE kSendOperation = 0x2A;
// Qualifier placed in bytes 4 and 5 of every READ; Send takes its qualifier from the caller
// instead.
constexpr WORD kReadQualifier = 0x0A0D;
// The transfer length field of READ(10) and SEND(10) is 24 bits wide.
constexpr DWORD kMostTransferLength = 0xFFFFFF;

// Opcode in byte 0, data type in byte 2, qualifier big-endian in bytes 4 and 5, and the 24-bit
// length in bytes 6 to 8, high first. A length of 0x012345 gives 0x01, 0x23, 0x45.
std::array<BYTE, 10> transferCdb(BYTE byOperation, BYTE byType, WORD wQualifier, DWORD dwLength) {
    std::array<BYTE, 10> cdb{byOperation, 0, byType};
    rudizor::putBE16(cdb, 4, wQualifier);
    cdb[6] = static_cast<BYTE>(dwLength >> 16);
    cdb[7] = static_cast<BYTE>(dwLength >> 8);
    cdb[8] = static_cast<BYTE>(dwLength);
    return cdb;
}

// High byte first: 30 minutes gives 0x00, 0x1E.
std::array<BYTE, 2> bigEndianWord(WORD value) {
    return {static_cast<BYTE>(value >> 8), static_cast<BYTE>(value)};
}

}  // namespace

bool CRudizorInterface::Read(BYTE byType, BYTE* pBuffer, DWORD dwSize) {
    // A length over 24 bits is refused before anything reaches the device, and the reason is left
    // in m_nLastError.
    if (dwSize > kMostTransferLength) {
        m_nLastError = ZRNLLD_ERR_INVALID_PARAMETER;
        return false;
    }
    const bool bResult = DoSCSICommand(transferCdb(kReadOperation, byType, kReadQualifier, dwSize), pBuffer,
                                       dwSize, kDirectionIn);
    // Logged after the transfer so the dump shows what arrived; a null buffer is not dumped.
    if (pBuffer && DataInfoOn())
        LogDataInfo(u"Read Data Type 0x%02X: %s", byType, FormatHexBytes({pBuffer, dwSize}));
    return bResult;
}

bool CRudizorInterface::Send(BYTE byType, WORD wQualifier, BYTE* pBuffer, DWORD dwSize) {
    if (dwSize > kMostTransferLength) {
        m_nLastError = ZRNLLD_ERR_INVALID_PARAMETER;
        return false;
    }
    // Logged before the transfer, so the dump shows what goes out even if the command then fails.
    if (pBuffer && DataInfoOn())
        LogDataInfo(u"Send Data Type 0x%02X: %s", byType, FormatHexBytes({pBuffer, dwSize}));
    return DoSCSICommand(transferCdb(kSendOperation, byType, wQualifier, dwSize), pBuffer, dwSize,
                         kDirectionOut);
}

bool CRudizorInterface::SendClassic(BYTE byType, WORD wQualifier, std::span<const BYTE> data) {
    // The copy gives Send the non-const pointer it takes without handing it the caller's const
    // bytes.
    std::vector<BYTE> copy(data.begin(), data.end());
    return Send(byType, wQualifier, copy.data(), static_cast<DWORD>(copy.size()));
}

bool CRudizorInterface::ReadCalibrationFormat(RudizorCalibrationFormat* pRecord) {
    ClassicMethodTrace trace(*this, u"Read Calibration Format");
    // Conversion and dump run whatever Read returned; only the returned bool tells the caller
    // whether the record holds device data.
    const bool bResult = Read(0x60, reinterpret_cast<BYTE*>(pRecord), sizeof *pRecord);
    ConvertCalibrationFormatByteOrder(*pRecord);
    LogDataInfo(u"%s", CalibrationFormatDumpText(*pRecord));
    return trace.exit(bResult);
}

bool CRudizorInterface::ReadNVRAM(RudizorNVMData* pRecord) {
    ClassicMethodTrace trace(*this, u"Read NVRAM");
    // Same sequence as ReadCalibrationFormat, with data type 0x69 and the NVM record's own
    // conversion.
    const bool bResult = Read(0x69, reinterpret_cast<BYTE*>(pRecord), sizeof *pRecord);
    ConvertNVMDataByteOrder(*pRecord);
    LogDataInfo(u"%s", NVMDataDumpText(*pRecord));
    return trace.exit(bResult);
}

bool CRudizorInterface::ReadBackgroundRaster(BYTE* pBuffer, DWORD dwSize) {
    ClassicMethodTrace trace(*this, u"Read Background Raster");
    return trace.exit(Read(0x9B, pBuffer, dwSize));
}

bool CRudizorInterface::ReadLampStatus(BYTE* pbyStatus) {
    ClassicMethodTrace trace(*this, u"Read Lamp Status");
    BYTE byStatus = 0;
    // One byte of data type 0xA0; the caller's byte gets 0 unless the device wrote one.
    const bool bResult = Read(0xA0, &byStatus, 1);
    *pbyStatus = byStatus;
    return trace.exit(bResult);
}

bool CRudizorInterface::ReadButtonStatus(RudizorButtonStatus* pRecord) {
    ClassicMethodTrace trace(*this, u"Read Button Status");
    // No byte-order conversion follows because every field of the button record is a single byte.
    const bool bResult = Read(0xA1, reinterpret_cast<BYTE*>(pRecord), sizeof *pRecord);
    for (const std::u16string& line : ButtonStatusDumpLines(*pRecord))
        LogDataInfo(u"%s", line);
    return trace.exit(bResult);
}

bool CRudizorInterface::SendGammaTables(const BYTE* pRed, const BYTE* pGreen, const BYTE* pBlue,
                                        DWORD dwTableSize) {
    ClassicMethodTrace trace(*this, u"Send Gamma Tables");
    const std::array<const BYTE*, 3> tables{pRed, pGreen, pBlue};
    // Tables go out in red, green, blue order with qualifiers 0, 1 and 2, and the first failed
    // send stops the rest.
    for (WORD wChannel = 0; wChannel < tables.size(); ++wChannel)
        if (!SendClassic(0x81, wChannel, {tables[wChannel], dwTableSize})) return trace.exit(false);
    return trace.exit(true);
}

bool CRudizorInterface::SendMatrix(const RudizorColorMatrix* pMatrix) {
    ClassicMethodTrace trace(*this, u"Send Matrix");
    LogInfo(u"SendMatrix Not Supported");
    std::array<BYTE, sizeof(RudizorColorMatrix)> data{};
    // Nine coefficients, each big-endian at offsets 0, 2 and so on up to 16; any further bytes of
    // the record-sized array stay zero.
    for (std::size_t i = 0; i < 9; ++i)
        rudizor::putBE16(data, 2 * i, pMatrix->value(i));
    return trace.exit(SendClassic(0x83, 0x0D0A, data));
}

bool CRudizorInterface::SendNVRAM(const RudizorNVMData* pRecord) {
    ClassicMethodTrace trace(*this, u"Send NVRAM");
    // Converted on a local copy so the caller's record stays in host order.
    RudizorNVMData device = *pRecord;
    ConvertNVMDataByteOrder(device);
    return trace.exit(SendClassic(0x85, 0x12, rudizor::recordBytes(device)));
}

bool CRudizorInterface::SendFlashRAM(const BYTE* pImage, DWORD dwLength) {
    ClassicMethodTrace trace(*this, u"Send Flash RAM");
    return trace.exit(SendClassic(0x86, 2, {pImage, dwLength}));
}

bool CRudizorInterface::SendJPEGQuantizationTables(const BYTE* pTables) {
    ClassicMethodTrace trace(*this, u"Send JPEG Quantization Tables");
    // A fixed 128 bytes are read from pTables, whatever the caller holds.
    constexpr std::size_t kTablesLength = 128;
    return trace.exit(SendClassic(0x8B, 0x0A0D, {pTables, kTablesLength}));
}

bool CRudizorInterface::SendTruncLen(bool bHead, DWORD dwLength) {
    ClassicMethodTrace trace(*this, u"Send Trunc Len");
    std::array<BYTE, 4> data{};
    // Low half first, each half big-endian: 0x00012345 becomes 0x23, 0x45, 0x00, 0x01.
    rudizor::putBE16(data, 0, dwLength & 0xFFFF);
    rudizor::putBE16(data, 2, dwLength >> 16);
    // The alternate format sends only the first two bytes, so only the low 16 bits of the length
    // reach the device.
    const std::size_t size = m_bAltFormat ? 2 : 4;
    if (DataInfoOn()) LogDataInfo(u"Truncation Length: %s", FormatHexBytes(std::span(data).first(size)));
    // Head and tail lengths use data types 0x96 and 0x95, both with qualifier 1.
    return trace.exit(SendClassic(bHead ? 0x96 : 0x95, 1, std::span(data).first(size)));
}

bool CRudizorInterface::LampControl(bool bOn) {
    ClassicMethodTrace trace(*this, u"Lamp Control");
    // A single data byte, 1 for on and 0 for off.
    const std::array<BYTE, 1> data{static_cast<BYTE>(bOn ? 1 : 0)};
    return trace.exit(SendClassic(0xA0, 0, data));
}

bool CRudizorInterface::SendPowerSavingTime(WORD wMinutes) {
    ClassicMethodTrace trace(*this, u"Send Power Saving Time");
    return trace.exit(SendClassic(0xA2, 0, bigEndianWord(wMinutes)));
}

bool CRudizorInterface::SendLEDNum(BYTE byNumber) {
    ClassicMethodTrace trace(*this, u"Send LED Num");
    // Eight bytes: the number first, then seven zeros.
    const std::array<BYTE, 8> data{byNumber};
    return trace.exit(SendClassic(0xA4, 0x0A0D, data));
}

bool CRudizorInterface::SendPowerOffTime(WORD wMinutes) {
    ClassicMethodTrace trace(*this, u"Send Power Off Time");
    // Same form as SendPowerSavingTime, with data type 0xA9.
    return trace.exit(SendClassic(0xA9, 0, bigEndianWord(wMinutes)));
}
