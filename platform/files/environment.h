#pragma once
#include <string>
#include <vector>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/base/win32_error.h"

// The process environment as the suite sees it: names are case-insensitive ("Path" and "PATH" are one
// variable) and keep the spelling of their first setter.
//
// It starts as a copy of the real environment, except that "Path" is the suite's virtual search path
// (virtual folders separated by ';'): it comes from the real variable KDX_PATH, or is
// "C:\Windows\System32;C:\Windows" when that is not set. The real PATH is never read as "Path" nor changed.
// Any thread.
namespace plat {

// The value's length when it fits into `size` characters with its terminator; otherwise the size needed
// (with the terminator) and the buffer untouched. 0 with 203 when the variable is missing, 0 with last
// error 0 for an empty value.
PLAT_API DWORD GetEnvironmentVariableW(const char16_t* name, char16_t* buffer, DWORD size);

// Sets the variable, or deletes it when `value` is null. FALSE with 87 for an empty name or one that holds
// '=' after its first character.
PLAT_API BOOL SetEnvironmentVariableW(const char16_t* name, const char16_t* value);

// The environment a child process of the suite inherits, as "NAME=value" UTF-8 entries: every variable,
// with "Path" carried as KDX_PATH and the real PATH as this process has it.
PLAT_API std::vector<std::string> environmentForChild();

}  // namespace plat
