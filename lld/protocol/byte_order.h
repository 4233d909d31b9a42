#pragma once
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>
#include "support/suite_types.h"

// Big-endian fields of the scanner's records and blocks. The readers take a span so that every access is
// inside what the caller holds; the in-place flips work on host records in both directions.
namespace rudizor {

inline WORD getBE16(std::span<const BYTE> b, std::size_t at) {
    return static_cast<WORD>((WORD{b[at]} << 8) | b[at + 1]);
}
inline DWORD getBE32(std::span<const BYTE> b, std::size_t at) {
    return (DWORD{b[at]} << 24) | (DWORD{b[at + 1]} << 16) | (DWORD{b[at + 2]} << 8) | b[at + 3];
}
inline void putBE16(std::span<BYTE> b, std::size_t at, DWORD value) {
    b[at] = static_cast<BYTE>(value >> 8);
    b[at + 1] = static_cast<BYTE>(value);
}
inline void putBE32(std::span<BYTE> b, std::size_t at, DWORD value) {
    b[at] = static_cast<BYTE>(value >> 24);
    b[at + 1] = static_cast<BYTE>(value >> 16);
    b[at + 2] = static_cast<BYTE>(value >> 8);
    b[at + 3] = static_cast<BYTE>(value);
}
// Reverses the `width` bytes at `at` (2 swaps a pair, 4 turns a 32-bit field).
inline void flip(std::span<BYTE> b, std::size_t at, std::size_t width) {
    std::reverse(b.begin() + static_cast<std::ptrdiff_t>(at),
                 b.begin() + static_cast<std::ptrdiff_t>(at + width));
}

// The text of a fixed-size 8-bit character field that need not be terminated.
inline std::string_view fixedText(const char* chars, std::size_t size) {
    return {chars, strnlen(chars, size)};
}

// The bytes of a trivially copyable record, for the flips above.
template <class Record>
std::span<BYTE, sizeof(Record)> recordBytes(Record& record) {
    return std::span<BYTE, sizeof(Record)>(reinterpret_cast<BYTE*>(&record), sizeof(Record));
}
template <class Record>
std::span<const BYTE, sizeof(Record)> recordBytes(const Record& record) {
    return std::span<const BYTE, sizeof(Record)>(reinterpret_cast<const BYTE*>(&record), sizeof(Record));
}

}  // namespace rudizor
