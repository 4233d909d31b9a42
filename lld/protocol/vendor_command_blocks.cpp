/*
 * Builds the 12-byte vendor command blocks and the data blocks sent with them. Each builder writes
 * fixed header bytes and then big-endian fields through putBE16 and putBE32. WindowBlock maps the
 * host-order SET WINDOW descriptor onto the 96-byte device block. The reply helpers read the 4- or
 * 5-byte reply header, and the LCD helpers turn LCD data between byte orders in place.
 */
#include "lld/protocol/vendor_command_blocks.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include "lld/protocol/byte_order.h"

using rudizor::getBE16;
using rudizor::getBE32;
using rudizor::putBE16;
using rudizor::putBE32;

namespace vendor {

Cdb MakeCdb(BYTE operation, BYTE byte10, BYTE byte11) {
    Cdb cdb{};
    cdb[0] = operation;
    cdb[10] = byte10;
    cdb[11] = byte11;
    return cdb;
}

Cdb MakeTransferCdb(BYTE operation, WORD dataType, DWORD length) {
    Cdb cdb{};
    cdb[0] = operation;
    putBE16(cdb, 3, dataType);
    putBE32(cdb, 7, length);
    return cdb;
}

namespace {

// A block that starts with `head` and has room for `tail` more bytes.
std::vector<BYTE> withHead(std::initializer_list<BYTE> head, std::size_t tail = 0) {
    // Zero-pads the block to head plus tail bytes; MakeCdb likewise starts from a zeroed array, so
    // unset bytes are 0.
    std::vector<BYTE> data(head);
    data.resize(head.size() + tail, 0);
    return data;
}

void append(std::vector<BYTE>& data, std::span<const BYTE> bytes) {
    data.insert(data.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::vector<BYTE> GammaTableData(WORD channel, std::span<const BYTE> table) {
    // An 8-byte header with byte 7 set to 0x10; bytes 3-4 give the table size plus 8, and bytes
    // 5-6 the channel. For example, a 256-byte table puts 264 in bytes 3-4.
    std::vector<BYTE> data = withHead({0, 0, 0, 0, 0, 0, 0, 0x10});
    putBE16(data, 3, static_cast<DWORD>(table.size() + 8));
    putBE16(data, 5, channel);
    append(data, table);
    return data;
}

std::vector<BYTE> MatrixData(const RudizorColorMatrix& matrix) {
    // Byte 3 is 22, the 4-byte header plus the 18-byte matrix record.
    std::vector<BYTE> data = withHead({0, 0, 2, 22});
    append(data, rudizor::recordBytes(matrix));
    return data;
}

std::vector<BYTE> NVRAMSendData(const RudizorNVMData& record) {
    // A copy is converted so the caller's record keeps host order.
    RudizorNVMData device = record;
    ConvertNVMDataByteOrder(device);
    std::vector<BYTE> data = withHead({0, 0, 2, 0, 135, 0, 0x12});
    append(data, rudizor::recordBytes(device));
    return data;
}

std::optional<std::vector<BYTE>> FlashRAMData(std::span<const BYTE> image) {
    constexpr std::size_t kHead = 9;
    // The bound keeps the 9-byte header plus the image within a 32-bit length.
    if (image.size() > std::numeric_limits<DWORD>::max() - kHead) return std::nullopt;
    std::vector<BYTE> data = withHead({0, 0, 2, 0, 0, 0, 0, 0, 2});
    putBE32(data, 3, static_cast<DWORD>(image.size()));
    append(data, image);
    return data;
}

std::vector<BYTE> JPEGQuantizationData(std::span<const BYTE, kQuantizationTablesLength> tables) {
    std::vector<BYTE> data = withHead({0, 0, 0x64, 0x84});
    append(data, tables);
    return data;
}

std::vector<BYTE> TruncLenData(DWORD length) {
    std::vector<BYTE> data = withHead({0, 0, 0x64, 0x0A, 0, 1, 0, 0, 0, 0});
    // Only the low 16 bits of length go into bytes 6-7.
    putBE16(data, 6, length & 0xFFFF);
    return data;
}

std::vector<BYTE> IPData(std::span<const BYTE, kIPBlockLength> block) {
    // Starts from the caller's 36 bytes and overwrites bytes 2-5 with the header: 2, the block
    // length 36, and two zero bytes.
    std::vector<BYTE> data(block.begin(), block.end());
    data[2] = 2;
    data[3] = kIPBlockLength;
    data[4] = 0;
    data[5] = 0;
    return data;
}

std::vector<BYTE> PaperMoveData(BYTE code) {
    return withHead({0, 0, 2, code, 0, 0, 0});
}

std::vector<BYTE> LEDNumData(BYTE number) {
    // Five header bytes plus 7 zero bytes make 12, the length given in byte 3.
    return withHead({0, 0, 2, 12, number}, 7);
}

std::vector<BYTE> PowerMinutesData(WORD minutes) {
    // Six bytes in all, the length given in byte 3; the minutes are big-endian at bytes 4-5.
    std::vector<BYTE> data = withHead({0, 0, 0, 6, 0, 0});
    putBE16(data, 4, minutes);
    return data;
}

std::optional<std::size_t> PrepareLCDDisplayData(std::span<BYTE> buffer) {
    if (buffer.size() < kLCDDisplayHeaderLength) return std::nullopt;
    // Byte 9 holds the frame count; for example, 2 frames give 10 + 2 × 1086 = 2182 bytes.
    const std::size_t frames = buffer[9];
    const std::size_t size = LCDDisplaySize(frames);
    // The checks come before any write, so a rejected buffer is left unchanged.
    if (frames == 0 || size > buffer.size()) return std::nullopt;
    buffer[0] = 0;
    buffer[1] = 0;
    buffer[2] = 2;
    putBE32(buffer, 3, static_cast<DWORD>(size));
    rudizor::flip(buffer, 7, 2);
    return size;
}

namespace {

bool bit(DWORD value, int n) {
    return (value >> n) & 1;
}
BYTE bitIf(bool condition, int n) {
    return condition ? static_cast<BYTE>(1u << n) : 0;
}

}  // namespace

std::array<BYTE, kWindowBlockLength> WindowBlock(RudizorWindowParameterList& list) {
    RudizorWindow& w = list.Window;
    const auto desc = rudizor::recordBytes(w);
    // Bytes per line and lines are each rebuilt from a 16-bit low part and a high byte; for
    // example, HiBytePixelNum 1 and PixelNum 0x2000 give 73728.
    const DWORD pixelBytes = DWORD{w.HiBytePixelNum} * 65536 + w.PixelNum;
    const DWORD lines = DWORD{w.HiByteLineNum} * 65536 + w.LineNum;
    const BYTE mode = w.ImageComp;

    std::array<BYTE, kWindowBlockLength> b{};
    b[2] = 2;
    putBE16(b, 3, kWindowBlockLength);
    putBE16(b, 5, 1200);
    putBE32(b, 7, w.XStart);
    putBE32(b, 11, w.YStart);
    putBE32(b, 15, w.Width);
    putBE32(b, 19, w.Length);
    putBE16(b, 23, w.XRes);
    putBE16(b, 25, w.YRes);
    DWORD pixels = 0;
    DWORD modeCode = 0;
    // The pixel count is derived from bytes per line by mode: line art and dithered line art hold
    // 8 pixels per byte, gray 1, and colour 3 bytes per pixel. For example, colour with 3600 bytes
    // gives 1200 pixels and code 128; any other mode leaves both the count and the code 0.
    switch (mode) {
        case 0:
            pixels = pixelBytes * 8;
            modeCode = 1;
            break;
        case 1:
            pixels = pixelBytes * 8;
            modeCode = 2;
            break;
        case 2:
            pixels = pixelBytes;
            modeCode = 16;
            break;
        case 5:
            pixels = pixelBytes / 3;
            modeCode = 128;
            break;
        default:
            break;
    }
    putBE32(b, 27, pixels);
    putBE32(b, 31, lines);
    putBE32(b, 35, pixelBytes);
    putBE32(b, 39, modeCode);
    WORD source = 0;
    // The source stays 0 unless ADF bit 7 is set; then SetCapEx1 bit 4 selects 4, bit 3 selects 5,
    // and neither selects 1.
    if (bit(w.ADF, 7)) source = bit(w.SetCapEx1, 4) ? 4 : bit(w.SetCapEx1, 3) ? 5 : 1;
    putBE16(b, 43, source);
    // Compression type 0 maps to 0, type 3 to 4, and every other type to 3.
    b[45] = w.CompressType == 0 ? 0 : w.CompressType == 3 ? 4 : 3;
    b[46] = w.CompressArg;
    // Offset 65 of the descriptor is JpegQuality.
    b[47] = desc[65];
    // A zero contrast or brightness is sent as the midpoint 128.
    b[50] = w.Contrast != 0 ? w.Contrast : 128;
    b[51] = w.Brightness != 0 ? w.Brightness : 128;
    b[52] = static_cast<BYTE>(w.HalftoneNum);
    b[53] = w.Highlight;
    b[54] = w.Shadow;
    // Writes back into the caller's list: when both bits are set, both are cleared before bits 3-4
    // are copied into b[55].
    if (bit(w.ADF, 4) && bit(w.ADF, 5)) w.ADF &= static_cast<BYTE>(~0x30);
    b[55] =
        bitIf(bit(w.UseTrans, 6), 5) | static_cast<BYTE>(((w.ADF >> 3) & 3) << 1) | bitIf(bit(w.RIF, 7), 0);
    b[56] = w.Threshold;
    putBE16(b, 57, w.PagesPerJob);
    b[59] = w.BackgroundLines;
    if (bit(w.MFDenable, 4))
        b[62] = bitIf(true, 4) | bitIf(!bit(w.SetCapEx1, 6), 3) | bitIf(bit(w.MFDenable, 3), 2);
    else
        b[62] = bitIf(bit(w.SetCapEx1, 2), 0);
    // Offset 107 is the first byte of FeedFlags; offset 39 is the last byte of Reserved2.
    const BYTE feedLow = desc[107];
    // Truncated to a byte, so only the low four bits of the sum taken before the ×16 survive. For
    // example, feedLow 1 with offset-39 bit 5 set and the other bits clear gives 16 + 16 = 32.
    b[63] = static_cast<BYTE>((4 * bit(w.MFDenable, 1) + feedLow) * 16 + 16 * bit(desc[39], 5) +
                              bit(w.SetCapEx1, 7));
    // feedLow bits 4, 5 and 6 move to bits 7, 5 and 4.
    b[64] = bitIf(bit(feedLow, 4), 7) | bitIf(bit(feedLow, 5), 5) | bitIf(bit(feedLow, 6), 4);
    return b;
}

std::size_t ReplyHeaderLength(std::span<const BYTE> reply) {
    return reply.size() > 2 && reply[2] == 2 ? 5 : 4;
}

std::size_t ReplyDataLength(std::span<const BYTE> reply) {
    // For example, bytes 2-4 of 2, 0x01, 0x20 announce 288; a reply too short to hold the length
    // field announces 0.
    if (reply.size() > 2 && reply[2] == 2) return reply.size() >= 5 ? getBE16(reply, 3) : 0;
    return reply.size() >= 4 ? reply[3] : 0;
}

void ConvertLCDStringInfoHeader(std::span<BYTE, kLCDStringInfoLength> header) {
    rudizor::flip(header, 0, 2);
    rudizor::flip(header, 4, 4);
    rudizor::flip(header, 8, 2);
}

// The first entry ends at byte 267, and each further entry adds 260 bytes. For example, 267 bytes
// hold 1 entry, 526 still 1, and 527 hold 2; below 267, none.
std::size_t LCDStringEntryCount(std::size_t total) {
    constexpr std::size_t kFirstEnd = 7 + 260;
    return total >= kFirstEnd ? (total - kFirstEnd) / 260 + 1 : 0;
}

void ConvertLCDStringData(std::span<BYTE> data) {
    if (data.size() >= 2) rudizor::flip(data, 0, 2);
    if (data.size() < 7) return;
    // The total is read as big-endian before bytes 3-6 are turned around; swapping the order of
    // these two steps would read the length in the wrong byte order.
    const std::size_t total = std::min<std::size_t>(data.size(), getBE32(data, 3));
    rudizor::flip(data, 3, 4);
    const std::size_t entries = LCDStringEntryCount(total);
    for (std::size_t i = 0; i < entries; ++i)
        rudizor::flip(data, 7 + 260 * i, 2);
}

}  // namespace vendor
