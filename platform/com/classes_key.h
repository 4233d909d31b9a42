#pragma once
#include <optional>
#include <string>
#include <string_view>
#include "platform/registry/registry.h"

// Reading the class registrations under HKEY_CLASSES_ROOT.
namespace plat::detail {

// Owns one open registry key of the component runtime.
class OwnedKey final {
  public:
    OwnedKey() = default;
    OwnedKey(const OwnedKey&) = delete;
    OwnedKey& operator=(const OwnedKey&) = delete;
    ~OwnedKey() {
        if (key_) RegCloseKey(key_);
    }
    HKEY* out() { return &key_; }
    HKEY get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

// HKCR\<path> opened for reading; an empty owner when it is not there.
inline void openClassesKey(std::u16string_view path, OwnedKey& key) {
    const std::u16string name(path);
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, KEY_READ, key.out()) != 0) *key.out() = nullptr;
}

// The REG_SZ value `valueName` (empty: the default value) of HKCR\<path>, without its terminator; nothing
// when the key or the value is missing or the value is not a string.
std::optional<std::u16string> readClassesString(std::u16string_view path, std::u16string_view valueName = {});
bool classesKeyExists(std::u16string_view path);

}  // namespace plat::detail
