#pragma once
#include <span>
#include <string>
#include "support/suite_types.h"

// The command layer's byte dump: the first ten bytes at most, "0x%02X," each but the last, the last as
// "0x%02X", followed by " (...)" when more bytes were given.
std::u16string FormatHexBytes(std::span<const BYTE> bytes);
