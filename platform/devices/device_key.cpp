/*
 * Finds the device key of an interface path by scanning every subkey of the imaging class key for
 * a SymbolicName value equal to that path, ignoring ASCII case. It also reads string values of
 * bounded size from such keys.
 */
#include "platform/devices/device_key.h"

#include "platform/base/ascii_case.h"
#include "platform/registry/unique_key.h"

namespace plat {

const char16_t* const kImageClassKeyPath =
    u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

namespace {

constexpr DWORD kDeviceKeyStringBytes = 1024;
constexpr DWORD kSubKeyChars = 256;  // 255 characters and the terminator

}  // namespace

std::optional<std::u16string> deviceKeyString(HKEY key, const char16_t* name) {
    char16_t buffer[kDeviceKeyStringBytes / 2] = {};
    DWORD type = 0;
    DWORD size = kDeviceKeyStringBytes;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != 0)
        return std::nullopt;
    // Only a REG_SZ value is accepted, and its byte count must be even and end in a terminator. A
    // size of 10 bytes gives four characters plus the terminator.
    if (type != REG_SZ || size < 2 || size % 2 != 0 || buffer[size / 2 - 1] != u'\0') return std::nullopt;
    return std::u16string(buffer, size / 2 - 1);
}

std::optional<std::u16string> deviceKeyOfInterface(std::u16string_view interfacePath) {
    UniqueKey classKey;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kImageClassKeyPath, 0, KEY_READ, classKey.out()) != 0)
        return std::nullopt;
    for (DWORD index = 0;; ++index) {
        char16_t name[kSubKeyChars];
        DWORD length = kSubKeyChars;
        // Any enumeration failure, including running past the last subkey, ends the search with
        // nothing.
        if (RegEnumKeyExW(classKey.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != 0)
            return std::nullopt;
        UniqueKey deviceKey;
        // A subkey that cannot be opened is skipped rather than ending the search.
        if (RegOpenKeyExW(classKey.get(), name, 0, KEY_READ, deviceKey.out()) != 0) continue;
        const auto symbolicName = deviceKeyString(deviceKey.get(), u"SymbolicName");
        // The first subkey whose name matches wins; `length` holds that name's character count
        // without the terminator.
        if (symbolicName && equalsIgnoringAsciiCase(*symbolicName, interfacePath))
            return std::u16string(name, length);
    }
}

}  // namespace plat
