#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>
#include "sim/kdx_model.h"
#include "sim/scan_window.h"

// The device-side forms of the classic command family: the inquiry record the scanner sends as it is laid
// out (big-endian), and the SET WINDOW parameter list it takes (an 8-byte header, then the classic window
// descriptor).
namespace sim {

// The first bytes of the inquiry record the classic family can ask for.
inline constexpr std::size_t kClassicInquiryLength = 159;

// The inquiry record of `inquiry`, filled as the 12-byte family's reply describes the same scanner.
std::vector<std::uint8_t> classicInquiryRecord(const Inquiry& inquiry);

// The scan a parameter list asks for; none when its header or its image mode is not one the scanner
// knows.
std::optional<ScanWindow> parseClassicWindow(std::span<const std::uint8_t> list);

}  // namespace sim
