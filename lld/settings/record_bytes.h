#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include "support/suite_types.h"

// Little-endian fields of the host-order device records and of the window descriptor, by byte offset.
// Every access is bounds-checked against the span: an offset past the end reads 0 and writes nothing.

inline BYTE RecordU8(std::span<const BYTE> r, std::size_t at) {
    return at < r.size() ? r[at] : 0;
}
inline WORD RecordU16(std::span<const BYTE> r, std::size_t at) {
    if (at + 2 > r.size()) return 0;
    return static_cast<WORD>(r[at] | (r[at + 1] << 8));
}
inline DWORD RecordU32(std::span<const BYTE> r, std::size_t at) {
    if (at + 4 > r.size()) return 0;
    return static_cast<DWORD>(r[at]) | (static_cast<DWORD>(r[at + 1]) << 8) |
           (static_cast<DWORD>(r[at + 2]) << 16) | (static_cast<DWORD>(r[at + 3]) << 24);
}
inline void PutU16(std::span<BYTE> r, std::size_t at, DWORD value) {
    if (at + 2 > r.size()) return;
    r[at] = static_cast<BYTE>(value);
    r[at + 1] = static_cast<BYTE>(value >> 8);
}
inline void PutU32(std::span<BYTE> r, std::size_t at, DWORD value) {
    if (at + 4 > r.size()) return;
    for (int i = 0; i < 4; ++i)
        r[at + i] = static_cast<BYTE>(value >> (8 * i));
}
