#pragma once
#include <string>
#include <string_view>
#include "platform/base/export.h"

// UTF-16LE byte strings, as files and registry values hold wide text, and the platform's case rule for
// names of variables, sections and keys.
namespace plat {

// Every unit as two bytes, low byte first; lone surrogates are kept as they are.
PLAT_API std::string toUtf16LeBytes(std::u16string_view text);
// The units of `bytes`, low byte first; an odd last byte is dropped.
PLAT_API std::u16string fromUtf16LeBytes(std::string_view bytes);

// True when the names are equal with ASCII letters compared without case.
PLAT_API bool sameNameIgnoringCase(std::u16string_view a, std::u16string_view b);

}  // namespace plat
