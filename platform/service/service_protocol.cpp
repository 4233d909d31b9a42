/*
 * Encodes and decodes the messages shared by the manager daemon and its service processes.
 * MessageWriter appends little-endian words, counted UTF-16 texts and counted byte strings to a
 * growing buffer. MessageReader walks a frame in the same order with a cursor. Once any read runs
 * past the end or over a limit, the reader fails for good, so a caller can chain reads and check
 * once. acceptedBit maps a control code to the accepted-controls bit that gates it.
 */
#include "platform/service/service_protocol.h"

#include <cstring>

namespace plat::detail {

// Lowest byte first: 0x12345678 becomes 78 56 34 12.
MessageWriter& MessageWriter::word(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
    return *this;
}

// A count of units, then each unit low byte first: u"ab" becomes 02 00 00 00 61 00 62 00.
MessageWriter& MessageWriter::text(std::u16string_view value) {
    word(static_cast<std::uint32_t>(value.size()));
    for (const char16_t c : value) {
        bytes_.push_back(static_cast<std::uint8_t>(c));
        bytes_.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return *this;
}

MessageWriter& MessageWriter::bytes(std::span<const std::uint8_t> value) {
    word(static_cast<std::uint32_t>(value.size()));
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return *this;
}

// Nine words in the field order of SERVICE_STATUS_PROCESS, which MessageReader::status reads back
// in the same order.
MessageWriter& MessageWriter::status(const SERVICE_STATUS_PROCESS& value) {
    return word(value.dwServiceType)
        .word(value.dwCurrentState)
        .word(value.dwControlsAccepted)
        .word(value.dwWin32ExitCode)
        .word(value.dwServiceSpecificExitCode)
        .word(value.dwCheckPoint)
        .word(value.dwWaitHint)
        .word(value.dwProcessId)
        .word(value.dwServiceFlags);
}

// The remaining length is compared instead of adding to at_, so a huge count cannot overflow.
// Failure is sticky, and complete reports it later.
bool MessageReader::take(std::size_t count, const std::uint8_t*& from) {
    if (!ok_ || bytes_.size() - at_ < count) return ok_ = false;
    from = bytes_.data() + at_;
    at_ += count;
    return true;
}

bool MessageReader::word(std::uint32_t& value) {
    const std::uint8_t* from = nullptr;
    if (!take(4, from)) return false;
    value = static_cast<std::uint32_t>(from[0]) | static_cast<std::uint32_t>(from[1]) << 8 |
            static_cast<std::uint32_t>(from[2]) << 16 | static_cast<std::uint32_t>(from[3]) << 24;
    return true;
}

bool MessageReader::text(std::u16string& value) {
    std::uint32_t count = 0;
    const std::uint8_t* from = nullptr;
    // Counts above kMaxServiceText (4096) are refused before the byte length is computed, and the
    // size_t product cannot overflow.
    if (!word(count) || count > kMaxServiceText || !take(std::size_t{count} * 2, from)) return ok_ = false;
    value.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        value[i] = static_cast<char16_t>(from[2 * i] | from[2 * i + 1] << 8);
    return true;
}

// The caller's max bounds the count, and on failure value keeps its previous contents.
bool MessageReader::bytes(std::vector<std::uint8_t>& value, std::size_t max) {
    std::uint32_t count = 0;
    const std::uint8_t* from = nullptr;
    if (!word(count) || count > max || !take(count, from)) return ok_ = false;
    value.assign(from, from + count);
    return true;
}

// Stops at the first word that is missing, leaving the remaining fields unchanged.
bool MessageReader::status(SERVICE_STATUS_PROCESS& value) {
    return word(value.dwServiceType) && word(value.dwCurrentState) && word(value.dwControlsAccepted) &&
           word(value.dwWin32ExitCode) && word(value.dwServiceSpecificExitCode) && word(value.dwCheckPoint) &&
           word(value.dwWaitHint) && word(value.dwProcessId) && word(value.dwServiceFlags);
}

// Codes 7 to 10 share one bit. Interrogate (4), device events (11) and every unnamed code return
// 0, meaning the control is never gated.
DWORD acceptedBit(DWORD control) {
    switch (control) {
        case 1:
            return 0x1;
        case 2:
        case 3:
            return 0x2;
        case 5:
            return 0x4;
        case 6:
            return 0x8;
        case 7:
        case 8:
        case 9:
        case 10:
            return 0x10;
        case 12:
            return 0x20;
        case 13:
            return 0x40;
        case 14:
            return 0x80;
        default:
            return 0;
    }
}

}  // namespace plat::detail
