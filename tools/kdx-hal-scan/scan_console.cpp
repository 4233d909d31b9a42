/*
 * Puts the tool's name before each line and writes text whole under one mutex, flushing at once;
 * hresultText turns codes into readable text for those lines.
 */
#include "tools/kdx-hal-scan/scan_console.h"

#include <cstdio>

namespace {
constexpr const char* kName = "kdx-hal-scan: ";
}

void ScanConsole::say(const std::string& line) {
    sayAsIs(kName + line + "\n");
}

void ScanConsole::complain(const std::string& line) {
    complainAsIs(kName + line + "\n");
}

void ScanConsole::sayAsIs(const std::string& text) {
    plat::MutexLock lock(mutex_);
    out_ << text << std::flush;
}

void ScanConsole::complainAsIs(const std::string& text) {
    plat::MutexLock lock(mutex_);
    err_ << text << std::flush;
}

std::string hresultText(plat::HRESULT hr) {
    char number[11];
    // "0x" and eight hex digits, plus the terminator, fill all 11 bytes; the cast prints a
    // failing, negative HRESULT as its unsigned bit pattern.
    std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(hr));
    const std::string_view name = plat::hresultName(hr);
    return name.empty() ? number : std::string(number) + " (" + std::string(name) + ")";
}
