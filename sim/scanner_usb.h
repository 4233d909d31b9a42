#pragma once
#include <array>
#include <cstdint>

// The USB side of the KDX scanner as the device sees it: its ids, the vendor request that carries a
// command block, the status block, and the standard requests it answers.
namespace sim {

inline constexpr std::uint16_t kVendorId = 0xE9D2;
inline constexpr std::uint16_t kProductId = 0x04E1;

// A command block arrives as a vendor request to the device, host to device, with the block as its data.
inline constexpr std::uint8_t kCommandRequestType = 0x40;
inline constexpr std::uint8_t kCommandRequest = 4;
inline constexpr std::size_t kCommandBlockSize = 12;

// The status phase answers three bytes; the status byte is the last.
using StatusBlock = std::array<std::uint8_t, 3>;
inline constexpr std::uint8_t kStatusGood = 0x00;
inline constexpr std::uint8_t kStatusCheckCondition = 0x02;

// Standard requests.
inline constexpr std::uint8_t kGetDescriptor = 6;
inline constexpr std::uint8_t kDescriptorDevice = 1;
inline constexpr std::uint8_t kDescriptorString = 3;
inline constexpr std::uint8_t kSerialStringIndex = 3;
inline constexpr std::uint16_t kLanguageEnglishUs = 0x0409;

}  // namespace sim
