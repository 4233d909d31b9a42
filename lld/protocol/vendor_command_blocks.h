#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>
#include "lld/protocol/rudizor_nvm_data.h"
#include "lld/protocol/rudizor_window.h"
#include "support/suite_types.h"

// The 12-byte vendor command family: its command blocks and the data the host sends with them. Every
// builder is a pure function of its arguments, so a block and its data can be checked byte by byte.
namespace vendor {

using Cdb = std::array<BYTE, 12>;

// Operation codes.
inline constexpr BYTE kRead = 0xA8;
inline constexpr BYTE kSend = 0xAA;
inline constexpr BYTE kInquiry = 0xE2;
inline constexpr BYTE kSenseRequest = 0xE3;  // also the unit-ready test
inline constexpr BYTE kSetWindow = 0xE4;
inline constexpr BYTE kReserveUnit = 0xE6;
inline constexpr BYTE kReleaseUnit = 0xE7;
inline constexpr BYTE kMediaCheck = 0xE8;
inline constexpr BYTE kResetFirmware = 0xFF;

// READ data types.
inline constexpr WORD kReadImage = 0x00;
inline constexpr WORD kReadCalibrationFormat = 0x60;
inline constexpr WORD kReadNVRAM = 0x69;
inline constexpr WORD kReadBackgroundRaster = 0x9B;
inline constexpr WORD kReadLampStatus = 0xA0;
inline constexpr WORD kReadButtonStatus = 0xA1;
inline constexpr WORD kReadDuplexTransferMode = 0xB2;
inline constexpr WORD kReadLCDStringInfo = 0xE0;
inline constexpr WORD kReadLCDStringData = 0xE2;

// SEND data types.
inline constexpr WORD kSendGamma = 0x81;
inline constexpr WORD kSendMatrix = 0x83;
inline constexpr WORD kSendNVRAM = 0x85;
inline constexpr WORD kSendFlashRAM = 0x86;
inline constexpr WORD kSendJPEGQuantization = 0x8B;
inline constexpr WORD kSendTailTruncation = 0x95;
inline constexpr WORD kSendHeadTruncation = 0x96;
inline constexpr WORD kSendImageProcessing = 0x98;
inline constexpr WORD kSendPaperMove = 0x99;
inline constexpr WORD kSendLEDNum = 0xA4;
inline constexpr WORD kSendLCDDisplay = 0xF0;
inline constexpr WORD kSendPowerSavingTime = 0x105;
inline constexpr WORD kSendPowerOffTime = 0x106;

// Reply and data sizes.
inline constexpr std::size_t kSenseReplyLength = 44;
inline constexpr std::size_t kMediaCheckLength = 5;
inline constexpr std::size_t kWindowBlockLength = 96;
inline constexpr std::size_t kCalibrationReplyLength = 36;
inline constexpr std::size_t kLampStatusLength = 5;
inline constexpr std::size_t kButtonReplyLength = 20;
inline constexpr std::size_t kDuplexModeLength = 7;
inline constexpr std::size_t kLCDStringInfoLength = 20;
inline constexpr std::size_t kLCDFrameLength = 1086;
inline constexpr std::size_t kLCDDisplayHeaderLength = 10;
inline constexpr std::size_t kIPBlockLength = 36;
inline constexpr std::size_t kQuantizationTablesLength = 128;

// A block with the operation code, byte 10 (a data length below 256) and byte 11 (control or mode).
Cdb MakeCdb(BYTE operation, BYTE byte10 = 0, BYTE byte11 = 0);
// A READ or SEND block: the data type in bytes 3-4 and the transfer length in bytes 7-10, big-endian.
Cdb MakeTransferCdb(BYTE operation, WORD dataType, DWORD length);

// The data of the SEND types.
std::vector<BYTE> GammaTableData(WORD channel, std::span<const BYTE> table);
std::vector<BYTE> MatrixData(const RudizorColorMatrix& matrix);
// The record goes out in device order; `record` itself is left as it is.
std::vector<BYTE> NVRAMSendData(const RudizorNVMData& record);
// Nothing when the image is too large for the 32-bit length of the header and the block.
std::optional<std::vector<BYTE>> FlashRAMData(std::span<const BYTE> image);
std::vector<BYTE> JPEGQuantizationData(std::span<const BYTE, kQuantizationTablesLength> tables);
std::vector<BYTE> TruncLenData(DWORD length);
std::vector<BYTE> IPData(std::span<const BYTE, kIPBlockLength> block);
std::vector<BYTE> PaperMoveData(BYTE code);
std::vector<BYTE> LEDNumData(BYTE number);
std::vector<BYTE> PowerMinutesData(WORD minutes);

// The size of an LCD upload of `frames` frames (10 + N x 1086).
inline constexpr std::size_t LCDDisplaySize(std::size_t frames) {
    return kLCDDisplayHeaderLength + frames * kLCDFrameLength;
}
// Writes the header of an LCD upload into the caller's buffer: bytes 0-6 and the 16-bit value at 7-8 turned
// to big-endian. The size to send, or nothing (and the buffer untouched) when the frame count in byte 9 is
// not 1 to 255 or the upload does not fit in the buffer.
std::optional<std::size_t> PrepareLCDDisplayData(std::span<BYTE> buffer);

// The 96-byte window block made from a SET WINDOW parameter list. When the descriptor's ADF byte has both
// bit 4 and bit 5 set, both are cleared in `list` first.
std::array<BYTE, kWindowBlockLength> WindowBlock(RudizorWindowParameterList& list);

// The length a device reply's header announces: 16-bit in bytes 3-4 when byte 2 is 2 (a 5-byte header),
// else byte 3 (a 4-byte header).
std::size_t ReplyDataLength(std::span<const BYTE> reply);
std::size_t ReplyHeaderLength(std::span<const BYTE> reply);

// Turns the fields of the LCD string information header to host order (in place).
void ConvertLCDStringInfoHeader(std::span<BYTE, kLCDStringInfoLength> header);
// Turns the LCD string data that arrived in `data` to host order (in place): its header and the first
// 16-bit value of each entry, as many entries as the total length (bounded by the buffer) holds.
void ConvertLCDStringData(std::span<BYTE> data);
// The number of LCD string entries that T bytes hold.
std::size_t LCDStringEntryCount(std::size_t total);

}  // namespace vendor
