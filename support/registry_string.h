#pragma once
#include <optional>
#include <string>
#include "platform/registry/registry.h"

// String values read with a bound on their size, and with the rule for where the text ends that each
// reader keeps. Any thread.

enum class StringEnd {
    FirstNul,            // the text ends at its first NUL; the data need not hold one
    TerminatorFirstNul,  // the data must end in a NUL; the text ends at its first
    Terminator,          // the data must end in a NUL, which alone is dropped
    TerminatorOrEmpty,   // as Terminator, and a value of no bytes reads as empty
    TrailingNuls,        // every NUL at the end is dropped
};

// Which value types count as text.
enum class StringTypes { TextOrExpandable, TextOnly };

// The string value `name` of an open key, of at most `maxBytes` bytes: 0 and the text in `value`, the
// registry's error code (ERROR_MORE_DATA for a longer value), or ERROR_INVALID_DATA for a value of another
// type or one that breaks the rule `end`. `value` is changed only on success.
plat::LSTATUS ReadRegistryString(plat::HKEY key, const char16_t* name, plat::DWORD maxBytes, StringEnd end,
                                 std::u16string& value, StringTypes types = StringTypes::TextOrExpandable);

// The same, nothing for any failure.
std::optional<std::u16string> QueryRegistryString(plat::HKEY key, const char16_t* name, plat::DWORD maxBytes,
                                                  StringEnd end,
                                                  StringTypes types = StringTypes::TextOrExpandable);

// Whether the key holds a value `name`, of any type.
bool HasRegistryValue(plat::HKEY key, const char16_t* name);
