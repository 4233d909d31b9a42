#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include "platform/registry/registry.h"

// The device keys of the suite's scanners. Any thread.

// The still-image class key (relative to HKLM) under which the installer writes one device key per scanner,
// named "0000", "0001", ... Every module of the suite opens it by this name. (The platform's device
// enumeration keeps its own, as the platform uses nothing of the suite.)
inline constexpr char16_t kStillImageClassKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

namespace device_class_key_detail {
// Where the GUID starts (a loop of its own: the library's find is no constant expression under the
// sanitizers' checks).
constexpr std::size_t GuidStart(std::u16string_view key) {
    std::size_t at = 0;
    while (at < key.size() && key[at] != u'{')
        ++at;
    return at;
}
}  // namespace device_class_key_detail

// The parts of the class key: the folder of every device class ("SYSTEM\CurrentControlSet\Control\Class\")
// and the still-image class's GUID in its registry form ("{6BDD1FC6-...}": braces, upper-case hex).
inline constexpr std::u16string_view kDeviceClassesKey =
    std::u16string_view(kStillImageClassKey)
        .substr(0, device_class_key_detail::GuidStart(kStillImageClassKey));
inline constexpr std::u16string_view kStillImageClassGuid =
    std::u16string_view(kStillImageClassKey).substr(kDeviceClassesKey.size());

// The path (relative to HKLM) of the device key `keyName` under the class key.
inline std::u16string DeviceKeyPath(std::u16string_view keyName) {
    return std::u16string(kStillImageClassKey) + u"\\" + std::u16string(keyName);
}

// How a walk of the device keys treats a sub-key it cannot enumerate or open: a lookup of one device's key
// ends there, a search of every key for a value goes on past it.
enum class UnreadableDeviceKey { EndsTheWalk, IsSkipped };

// Hands each device key, open for reading, to `visit` in index order (sub-key names of up to 255
// characters) until `visit` answers true; true then. False when no key did or the class key does not open.
bool VisitDeviceKeys(UnreadableDeviceKey rule, const std::function<bool(plat::HKEY key)>& visit);

// The case rules of the two lookups, said here once:
// - A device's key is found by its SymbolicName, compared whole and case-sensitively with the path: the
//   driver is handed the path exactly as the installer wrote it. (The platform's device enumeration matches
//   paths ignoring case, as the system's own interface lookups do.)
// - Whether any key names a file is asked in lower case, as file paths on the system are.

// The text value `valueName` of the first device key whose SymbolicName is `devicePath`; the walk ends at
// the first sub-key that cannot be enumerated or opened. A SymbolicName or value is read as REG_SZ or
// REG_EXPAND_SZ of at most 1024 bytes, up to its first NUL. Empty when no key matches or the value is
// missing.
std::u16string FindDeviceKeyValue(std::u16string_view valueName, std::u16string_view devicePath);

// Whether some device key has the string value `valueName` (at most 260 characters with its terminating
// zero, which its data must end in) equal to `text`, both in lower case. Sub-keys that cannot be enumerated
// or opened are skipped.
bool AnyDeviceKeyHasValue(const char16_t* valueName, std::u16string_view text);
