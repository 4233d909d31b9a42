/*
 * Builds the interrupt bytes of simulated scan-button presses, and the ScanButton overload
 * forwards one button number to the list form.
 */
#include "sim/button_report.h"

#include <algorithm>

namespace sim {
namespace {

constexpr std::uint8_t kButtons = 0x80;
constexpr std::uint8_t kLong = 0x40;
constexpr std::size_t kFunctionOffset = 6;
constexpr std::size_t kMaxButtons = kFunctionOffset - 1;  // the numbers stay before the function byte

}  // namespace

std::vector<std::uint8_t> buttonReport(Press press, std::initializer_list<std::uint8_t> buttons,
                                       std::uint8_t function) {
    std::vector<std::uint8_t> report(kButtonReportSize, 0);
    // Capping at 5 keeps the numbers in bytes 1 to 5, clear of the function byte, and the count
    // within bits 0 to 3.
    const std::size_t count = std::min(buttons.size(), kMaxButtons);
    std::copy_n(buttons.begin(), count, report.begin() + 1);
    report[kFunctionOffset] = function;
    // For a long press of buttons 2 and 3 the first byte is 0x80 | 0x40 | 2 = 0xC2.
    report[0] = static_cast<std::uint8_t>(kButtons | (press == Press::Long ? kLong : 0) | count);
    return report;
}

std::vector<std::uint8_t> buttonReport(Press press, ScanButton button, std::uint8_t function) {
    return buttonReport(press, {static_cast<std::uint8_t>(button)}, function);
}

}  // namespace sim
