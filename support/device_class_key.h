#pragma once
#include <string>
#include <string_view>

// The device keys of the suite's scanners. Any thread.

// The still-image class key (relative to HKLM) under which the installer writes one device key per scanner,
// named "0000", "0001", ... Every module of the suite opens it by this name. (The platform's device
// enumeration keeps its own, as the platform uses nothing of the suite.)
inline constexpr char16_t kStillImageClassKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

// The path (relative to HKLM) of the device key `keyName` under the class key.
inline std::u16string DeviceKeyPath(std::u16string_view keyName) {
    return std::u16string(kStillImageClassKey) + u"\\" + std::u16string(keyName);
}

// The text value `valueName` of the device key whose SymbolicName is `devicePath`, compared whole and
// case-sensitively: the driver is handed the path exactly as the installer wrote it. Sub-keys are walked in
// index order and the walk ends at the first one that cannot be enumerated or opened; a SymbolicName or value
// is read as REG_SZ or REG_EXPAND_SZ of at most 1024 bytes, up to its first NUL. Empty when no key matches
// or the value is missing. (The platform's device enumeration matches paths ignoring case, as the system's
// own interface lookups do.)
std::u16string FindDeviceKeyValue(std::u16string_view valueName, std::u16string_view devicePath);
