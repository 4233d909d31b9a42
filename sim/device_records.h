#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>
#include "sim/kdx_model.h"

// The device-side forms of what the simulated KDX sends and keeps: the extended inquiry reply, the NVRAM
// image, the sense reply and the LCD string records, all big-endian as the scanner has them.
namespace sim {

inline constexpr std::size_t kNvramImageLength = 128;
inline constexpr std::size_t kSenseReplyLength = 44;
inline constexpr std::size_t kLcdStringEntryLength = 260;

// Sense data the device reports after a check condition, or as its current condition.
struct Sense {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
    std::uint32_t information = 0;
    std::uint32_t vendor1 = 0, vendor2 = 0, vendor3 = 0;  // 24, 24 and 32 bits used
    std::uint32_t blockSize = 0;
};

// The extended inquiry reply: fixed fields in bytes 0-111, then the strings and the halftone list.
std::vector<std::uint8_t> inquiryReply(const Inquiry& inquiry);

std::array<std::uint8_t, kNvramImageLength> nvramImage(const Nvram& nvram);
Nvram nvramFromImage(std::span<const std::uint8_t, kNvramImageLength> image);

std::array<std::uint8_t, kSenseReplyLength> senseReply(const Sense& sense);

// The 20-byte LCD string information and the LCD string data (7-byte header, 260-byte entries).
std::vector<std::uint8_t> lcdStringInfo(const Model& model);
std::vector<std::uint8_t> lcdStringData(const Model& model);

// Big-endian helpers of the device side.
void put16(std::span<std::uint8_t> b, std::size_t at, std::uint32_t value);
void put32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t value);
std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at);
std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at);

}  // namespace sim
