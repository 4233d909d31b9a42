#pragma once
#include <optional>
#include <string>
#include <string_view>
#include "platform/registry/registry.h"
#include "platform/registry/unique_key.h"

// Reading the class registrations under HKEY_CLASSES_ROOT.
namespace plat::detail {

// HKCR\<path> opened for reading; an empty owner when it is not there.
inline void openClassesKey(std::u16string_view path, UniqueKey& key) {
    const std::u16string name(path);
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, KEY_READ, key.out()) != 0) *key.out() = nullptr;
}

// The REG_SZ value `valueName` (empty: the default value) of HKCR\<path>, without its terminator; nothing
// when the key or the value is missing or the value is not a string.
std::optional<std::u16string> readClassesString(std::u16string_view path, std::u16string_view valueName = {});
bool classesKeyExists(std::u16string_view path);

}  // namespace plat::detail
