#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

// The interrupt packets the KDX sends for presses of its scan buttons. A report is 16 bytes: byte 0 has
// bit 7 (buttons reported), bit 6 (the presses are long) and in bits 0-3 the count n of button numbers in
// bytes 1 to n; byte 6 is the function shown on the indicator. Push one with SimScanner::pushInterrupt.
namespace sim {

inline constexpr std::size_t kButtonReportSize = 16;

// The button numbers of the KDX's two scan buttons.
enum class ScanButton : std::uint8_t { Simplex = 2, Duplex = 3 };

enum class Press : std::uint8_t { Short, Long };

// A report of presses of the given buttons (at most 5, the places before the function byte; more are dropped)
// on `function`.
std::vector<std::uint8_t> buttonReport(Press press, std::initializer_list<std::uint8_t> buttons,
                                       std::uint8_t function);
// A report of one press of a scan button.
std::vector<std::uint8_t> buttonReport(Press press, ScanButton button, std::uint8_t function);

}  // namespace sim
