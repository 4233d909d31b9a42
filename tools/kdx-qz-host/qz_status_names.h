#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The name of a _QZSTATUS value as the type library spells it ("QZHARDWARE_STATUS_PAPERJAM"); the first
// of two names for one value (DFDRECONFIG before DRIVERBUSY); empty for a value without a name.
std::string_view QZStatusName(std::uint32_t status);

// "QZHARDWARE_STATUS_PAPERJAM (0xC0000005)", or the number alone for a value without a name.
std::string QZStatusText(std::uint32_t status);
