#include "support/device_class_key.h"

#include <optional>
#include "platform/registry/registry.h"
#include "platform/registry/unique_key.h"

namespace {

constexpr plat::DWORD kValueBytes = 1024;
constexpr plat::DWORD kSubKeyChars = 256;  // 255 characters and the terminator

// A string value of at most kValueBytes bytes, up to its first 0; nothing when it is missing or not text.
std::optional<std::u16string> ReadText(plat::HKEY key, const char16_t* name) {
    char16_t buffer[kValueBytes / 2 + 1] = {};
    plat::DWORD type = 0;
    plat::DWORD size = kValueBytes;
    if (plat::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<plat::BYTE*>(buffer), &size) != 0)
        return std::nullopt;
    if (type != plat::REG_SZ && type != plat::REG_EXPAND_SZ) return std::nullopt;
    std::u16string text(buffer, size / 2);
    if (const auto end = text.find(u'\0'); end != std::u16string::npos) text.resize(end);
    return text;
}

}  // namespace

std::u16string FindDeviceKeyValue(std::u16string_view valueName, std::u16string_view devicePath) {
    plat::UniqueKey classKey;
    if (plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, kStillImageClassKey, 0, plat::KEY_READ,
                            classKey.out()) != 0)
        return {};
    const std::u16string value(valueName);
    for (plat::DWORD index = 0;; ++index) {
        char16_t name[kSubKeyChars];
        plat::DWORD length = kSubKeyChars;
        if (plat::RegEnumKeyExW(classKey.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            0)
            return {};
        plat::UniqueKey subKey;
        if (plat::RegOpenKeyExW(classKey.get(), name, 0, plat::KEY_READ, subKey.out()) != 0) return {};
        const auto symbolicName = ReadText(subKey.get(), u"SymbolicName");
        if (symbolicName && *symbolicName == devicePath)
            return ReadText(subKey.get(), value.c_str()).value_or(u"");
    }
}
