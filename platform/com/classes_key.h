#pragma once
#include <optional>
#include <string>
#include <string_view>
#include "platform/base/hresult.h"
#include "platform/registry/registry.h"
#include "platform/registry/unique_key.h"

// Reading the class registrations under HKEY_CLASSES_ROOT.
namespace plat::detail {

// HKCR\<path> opened for reading; an empty owner when it is not there. The result of the open.
inline LSTATUS openClassesKey(std::u16string_view path, UniqueKey& key) {
    const std::u16string name(path);
    const LSTATUS rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, KEY_READ, key.out());
    if (rc != 0) *key.out() = nullptr;
    return rc;
}

// The REG_SZ value `valueName` (empty: the default value) of HKCR\<path>, without its terminator; nothing
// when the key or the value is missing or the value is not a string.
std::optional<std::u16string> readClassesString(std::u16string_view path, std::u16string_view valueName = {});
// S_OK when HKCR\<path> is there; REGDB_E_CLASSNOTREG when it is not, or the registry's damage, which no
// registration can mend.
HRESULT classesKeyState(std::u16string_view path);

}  // namespace plat::detail
