#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

// One "%d" field of a format scan over a wide text, as the platform's scanf reads it: white space is
// skipped, then an optional sign and at least one decimal digit. On success `pos` moves past the digits
// and the value (clamped to the int range) is returned; without a digit nothing is read and `pos` stays.
std::optional<int> ScanDecimalField(std::u16string_view text, std::size_t& pos);

// Whether `text` continues at `pos` with `literal`; `pos` moves past it when it does.
bool ScanLiteral(std::u16string_view text, std::size_t& pos, std::u16string_view literal);
