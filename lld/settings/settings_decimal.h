#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Decimal numbers of the settings documents, exactly: "." is the separator whatever the locale, and a
// value is held as a whole number of millionths (micro-units), so no binary rounding ever moves a value
// across a step.

inline constexpr std::int64_t kMicroUnitsPerUnit = 1000000;

// The text as micro-units, truncated toward zero: leading white space, an optional sign, digits with an
// optional "." and an optional exponent ("e" or "E", sign, digits); reading stops at the first other
// character, and a text without digits is 0. "inf", "infinity" and values beyond the 64-bit range
// saturate to the largest or smallest value; "nan" gives the smallest.
std::int64_t ParseDecimalMicro(std::u16string_view text) noexcept;

// Number of decimals a Range value needs: 6 minus the trailing zeros of its fraction (6 for a whole
// number).
int DecimalPlaces(std::int64_t micro) noexcept;

// The micro-units as text: "%d" of the whole part when `whole`, else fixed-point with `decimals` digits
// (rounded half away from zero) and the decimal point always shown.
std::u16string FormatDecimalMicro(std::int64_t micro, bool whole, int decimals);
