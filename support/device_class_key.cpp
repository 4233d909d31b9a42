/*
 * Walks the still-image class's device keys in HKLM and looks values up in them. VisitDeviceKeys
 * enumerates the sub-keys by index, opens each for reading and hands it to a callback until the
 * callback returns true. The two lookups differ only in the callback they pass and in how the walk
 * treats a sub-key it cannot read. Each key is closed by UniqueKey when its loop iteration ends.
 */
#include "support/device_class_key.h"

#include <optional>
#include "platform/base/ascii_case.h"
#include "platform/registry/unique_key.h"
#include "support/registry_string.h"

namespace {

// Limits, in bytes, on a SymbolicName or value read by FindDeviceKeyValue.
constexpr plat::DWORD kValueBytes = 1024;
constexpr plat::DWORD kSubKeyChars = 256;           // 255 characters and the terminator
// 260 UTF-16 characters at 2 bytes each.
constexpr plat::DWORD kTerminatedValueBytes = 520;  // 260 characters with the terminator

}  // namespace

bool VisitDeviceKeys(UnreadableDeviceKey rule, const std::function<bool(plat::HKEY key)>& visit) {
    plat::UniqueKey classKey;
    if (plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, kStillImageClassKey, 0, plat::KEY_READ,
                            classKey.out()) != 0)
        return false;
    const bool skip = rule == UnreadableDeviceKey::IsSkipped;
    for (plat::DWORD index = 0;; ++index) {
        char16_t name[kSubKeyChars];
        plat::DWORD length = kSubKeyChars;
        const plat::LSTATUS rc =
            plat::RegEnumKeyExW(classKey.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        // With IsSkipped, any error other than ERROR_NO_MORE_ITEMS moves on to the next index;
        // with EndsTheWalk, it ends the walk as a failure.
        if (rc == plat::ERROR_NO_MORE_ITEMS || (rc != 0 && !skip)) return false;
        if (rc != 0) continue;
        plat::UniqueKey deviceKey;
        if (plat::RegOpenKeyExW(classKey.get(), name, 0, plat::KEY_READ, deviceKey.out()) != 0) {
            if (skip) continue;
            return false;
        }
        if (visit(deviceKey.get())) return true;
    }
}

std::u16string FindDeviceKeyValue(std::u16string_view valueName, std::u16string_view devicePath) {
    const std::u16string value(valueName);
    std::u16string found;
    VisitDeviceKeys(UnreadableDeviceKey::EndsTheWalk, [&](plat::HKEY key) {
        // A key without a readable SymbolicName yields an empty optional, which compares unequal
        // here, so it never matches, even an empty devicePath.
        if (QueryRegistryString(key, u"SymbolicName", kValueBytes, StringEnd::FirstNul) != devicePath)
            return false;
        found = QueryRegistryString(key, value.c_str(), kValueBytes, StringEnd::FirstNul).value_or(u"");
        // Returning true stops the walk at the first match, even if its value is missing; found
        // then stays empty.
        return true;
    });
    return found;
}

bool AnyDeviceKeyHasValue(const char16_t* valueName, std::u16string_view text) {
    const std::u16string wanted = plat::asciiLowered(text);
    return VisitDeviceKeys(UnreadableDeviceKey::IsSkipped, [&](plat::HKEY key) {
        const auto value =
            QueryRegistryString(key, valueName, kTerminatedValueBytes, StringEnd::TerminatorFirstNul);
        // Both sides are ASCII-lowered, so "A.DLL" and "a.dll" match; a missing or unreadable
        // value counts as no match.
        return value && plat::asciiLowered(*value) == wanted;
    });
}
