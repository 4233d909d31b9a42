#pragma once
#include <cstdint>

// The USB identity of the one scanner model the suite serves, as its device descriptor reports it. Every
// part of the suite that looks for, opens or describes the model takes the ids from here.
inline constexpr std::uint16_t kKdxVendorId = 0xE9D2;
inline constexpr std::uint16_t kKdxProductId = 0x04E1;
