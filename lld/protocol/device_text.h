#pragma once
#include <span>
#include <string>

// A text the device sends in a fixed field of 8-bit characters (serial number, firmware revision): up to
// the first 0 byte or the field's end, each byte taken as the Latin-1 character of its value, control
// characters dropped.
std::u16string DeviceText(std::span<const char> field);
