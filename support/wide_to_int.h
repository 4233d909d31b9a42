#pragma once
#include <string_view>

// The platform's _wtoi: leading white space is skipped, then an optional sign and decimal digits are read
// up to the first other character ("12abc" gives 12, "abc" 0); a value out of range clamps to INT_MAX or
// INT_MIN.
int WideToInt(std::u16string_view text) noexcept;
