#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>
#include "qz4hal/twain/twain_defs.h"
#include "qz4hal/twain/twain_number.h"

// Decoding and encoding of capability containers, on the bytes behind a container handle. Every read is
// checked against those bytes (the handle's size), so a hostile container can say what it likes about its
// item count without anything outside it being read. Results are session results: 0, 0xA0001 for what
// cannot be decoded, 0x20001 for an item count of 0xFFFFFFFF.
inline constexpr TW_UINT32 kTwainResultBummer = 0x10001;
inline constexpr TW_UINT32 kTwainResultLowMemory = 0x20001;
inline constexpr TW_UINT32 kTwainResultBadValue = 0xA0001;
inline constexpr TW_UINT32 kTwainResultSeqError = 0xB0001;
inline constexpr TW_UINT32 kTwainResultCapUnsupported = 0xD0001;

// The size of a ONEVALUE, ARRAY or ENUMERATION container that the module builds for MSG_SET.
inline constexpr std::size_t kTwainSetContainerSize = 22;
// More points than this in a RANGE are refused rather than listed.
inline constexpr std::uint64_t kTwainMaxRangePoints = 65536;

struct TwainCapValues {
    TW_UINT16 itemType = 0;
    std::vector<CTWAINNumber> values;
};

// The numeric item of `type` at `at` (sign- or zero-extended, BOOL as 0 or 1, FIX32 as a fixed number);
// false for a type that is not numeric.
bool DecodeTwainItem(TW_UINT16 type, const std::uint8_t* at, CTWAINNumber& value);

// The current value a container gives (MSG_GETCURRENT).
TW_UINT32 DecodeTwainCurrent(TW_UINT16 conType, std::span<const std::uint8_t> bytes, CTWAINNumber& value,
                             TW_UINT16& itemType);
// All values a container gives (MSG_GET): ONEVALUE one, ENUMERATION and ARRAY their items, RANGE its
// lattice through CurrentValue.
TW_UINT32 DecodeTwainValues(TW_UINT16 conType, std::span<const std::uint8_t> bytes, TwainCapValues& values);
// The texts of a container of TW_STR32 to TW_STR255 items; `currentIndex` is that of an ENUMERATION
// (else 0). `oneValueOnly` accepts only a ONEVALUE.
TW_UINT32 DecodeTwainTexts(TW_UINT16 conType, std::span<const std::uint8_t> bytes, bool oneValueOnly,
                           std::vector<std::string>& texts, TW_UINT16& itemType, TW_UINT32& currentIndex);

// Writes the container for MSG_SET into `out` (zeroed, kTwainSetContainerSize bytes): 0, or 0xA0001 for an
// item type above FIX32 or an unknown container kind.
TW_UINT32 EncodeTwainContainer(TW_UINT16 itemType, TW_UINT16 conType, bool emptyArray,
                               const CTWAINNumber& number,
                               std::span<std::uint8_t, kTwainSetContainerSize> out);

// The text's length limit for a string item type (32, 64, 128 or 255), 0 for any other type.
std::size_t TwainTextLimit(TW_UINT16 itemType);
