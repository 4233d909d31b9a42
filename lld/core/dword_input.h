#pragma once
#include <cstddef>
#include <cstring>
#include <optional>
#include "support/suite_types.h"

// The DWORD a command word's input buffer carries; nothing when the buffer is missing or shorter.
inline std::optional<DWORD> DwordInput(const void* pIn, std::size_t stSizeIn) {
    if (!pIn || stSizeIn < sizeof(DWORD)) return std::nullopt;
    DWORD value = 0;
    std::memcpy(&value, pIn, sizeof value);
    return value;
}
