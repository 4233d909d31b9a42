#pragma once
#include <span>
#include <string>
#include <string_view>
#include "platform/base/export.h"
#include "platform/base/hresult.h"

// The registrar: registers and unregisters the class keys a registration script names.
//
// A script has one statement a line; blank lines and lines starting with '#' are skipped:
//
//   [replace|keep] key "NAME" [= "TEXT"] [{]     a key, with its default value (REG_SZ); '{' opens its keys
//   value "NAME" = "TEXT"                        a named REG_SZ value of the enclosing key
//   value "NAME" = dword NUMBER                  a named REG_DWORD value (decimal or 0x-hex)
//   }                                            ends the keys of the key that opened the block
//
// NAME may be a path ("CLSID\{...}"); the keys on the way are created, and only its last key is ever
// removed. Texts and names are taken as written between the quotes (no escapes, no quote inside) with each
// %NAME% replaced from the caller's table; %% is one percent sign.
//
// Registration writes every key and value; a "replace" key has its subtree deleted first. Unregistration
// deletes each key with its subtree, except a "keep" key, which stays with its values while the keys
// inside it are unregistered. The script is parsed and replaced whole before anything is written: a
// script that does not parse, or names a replacement the table lacks, writes nothing and answers E_FAIL
// with "line N: reason" in `error`. A registry failure answers HRESULT_FROM_WIN32 of its error.
//
// The keys go under HKLM\Software\Classes (machine-wide) or HKCU\Software\Classes (per user), the two
// halves of HKEY_CLASSES_ROOT. Any thread.
namespace plat {

struct Replacement {
    std::u16string_view name;  // without the percent signs
    std::u16string_view value;
};

enum class RegistrationScope { Machine, User };

PLAT_API HRESULT registerScript(std::u16string_view script, std::span<const Replacement> replacements,
                                RegistrationScope scope, std::u16string* error = nullptr);
PLAT_API HRESULT unregisterScript(std::u16string_view script, std::span<const Replacement> replacements,
                                  RegistrationScope scope, std::u16string* error = nullptr);

}  // namespace plat
