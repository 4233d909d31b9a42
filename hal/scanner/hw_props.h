#pragma once
#include <string>
#include <string_view>
#include "platform/base/types.h"

// The model's hardware properties file, HWProps.ini in the model folder under the (32-bit) program files
// maker folder. A missing file or key gives the default.

// The model name a driver file name stands for: the name without its last five characters ("KDXJ.dll"
// gives "KDX"); empty for a shorter name.
std::u16string ModelName(std::u16string_view strLLDName);

// The integer `key` of `section` of the model's HWProps.ini, or `defaultValue`.
plat::UINT HWPropsInt(const std::u16string& strModel, const char16_t* section, const char16_t* key,
                      plat::INT defaultValue);

// The three counter maximums of the model's HWProps.ini (their defaults where missing), stored in the LCD
// state for the counter page.
void ReadCounterMaximums(const std::u16string& strModel);
