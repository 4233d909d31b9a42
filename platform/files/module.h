#pragma once
#include <string>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/base/unique.h"
#include "platform/base/win32_error.h"

// Loading modules (shared objects) by the platform's rules.
//
// A name with a drive ("C:\Program Files\...\KDXJ.dll") is a virtual path; one starting with '/' is a
// native path; a bare file name is searched for in the executable's own folder, then in each folder of
// "Path" (environment.h) in order. A bare name without an extension gets ".dll". Modules are opened with
// RTLD_NOW | RTLD_LOCAL, so two modules never see each other's symbols. Any thread.
namespace plat {

struct HINSTANCE__;
using HMODULE = HINSTANCE__*;
using HINSTANCE = HMODULE;
using FARPROC = void (*)();

inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;

// Null with 126 when no file is found, 193 when the file is not a loadable module; loadErrorText() then
// says why.
PLAT_API HMODULE LoadLibraryW(const char16_t* fileName);
// The flags are accepted and the search above is used for all of them.
PLAT_API HMODULE LoadLibraryExW(const char16_t* fileName, HANDLE reserved, DWORD flags);
PLAT_API BOOL FreeLibrary(HMODULE module);

// Owns one reference of a loaded module, given back with FreeLibrary.
struct ModuleTraits {
    static HMODULE invalid() noexcept { return nullptr; }
    static void close(HMODULE module) noexcept { FreeLibrary(module); }
};
using UniqueModule = Unique<HMODULE, ModuleTraits>;
// Null with 127 when the module has no such symbol.
PLAT_API FARPROC GetProcAddress(HMODULE module, const char* name);

// The module's path: its virtual path when the file lies in a drive of the prefix, else its native path;
// a null module names the executable. Returns the characters written without the terminator; a path that
// does not fit is cut to size - 1 characters (terminated), answered as `size`, with 122.
PLAT_API DWORD GetModuleFileNameW(HMODULE module, char16_t* fileName, DWORD size);

// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, `name` is an address inside the module wanted (the way a
// module finds its own handle). Without GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT the module gets one
// more reference, to be given back with FreeLibrary. Only the address form is supported (87 otherwise).
PLAT_API BOOL GetModuleHandleExW(DWORD flags, const char16_t* name, HMODULE* module);

// Why the calling thread's last failed load or look-up failed (the loader's text); empty when none failed.
PLAT_API std::string loadErrorText();

}  // namespace plat
