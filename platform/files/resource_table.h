#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include "platform/base/export.h"
#include "platform/files/module.h"

// The platform's view of each module's resources, so a call given a module handle (an icon or a bitmap
// loaded by id) reaches the resources compiled into that module. Each module keeps its own table and
// makes it known here while it is loaded. Any thread.
namespace plat {

// Looks a resource up in one module's own table: its bytes, or nothing.
using ResourceFinder = std::optional<std::span<const unsigned char>> (*)(std::u16string_view type, int id);

// Makes `finder` answer for the loaded module that holds the address `anchor` (a later registration for
// the same module replaces it). False when no loaded module holds the address.
PLAT_API bool registerModuleResources(const void* anchor, ResourceFinder finder);
// Forgets the module that holds `anchor`; called before its table goes away.
PLAT_API void unregisterModuleResources(const void* anchor);

// The bytes of `module`'s resource of that type and integer id (a null module is the executable).
// Nothing, with ERROR_RESOURCE_NAME_NOT_FOUND, when the module has no such resource or no table, and
// with ERROR_INVALID_HANDLE when `module` is no loaded module.
PLAT_API std::optional<std::span<const unsigned char>> findModuleResource(HMODULE module,
                                                                          std::u16string_view type, int id);

// A resource named by integer id, as the platform's resource calls take it: the id in the low 16 bits of
// a pointer value.
inline const char16_t* MAKEINTRESOURCEW(int id) {
    return reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(static_cast<std::uint16_t>(id)));
}
inline bool IS_INTRESOURCE(const char16_t* name) {
    return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}

}  // namespace plat
