/*
 * Reads single DWORD switches from HKLM in an explicit registry view, turning a missing key or
 * value into the caller's default.
 */
#include "support/driver_registry_values.h"

#include <string>
#include "platform/registry/registry_values.h"
#include "platform/registry/unique_key.h"

namespace {

// Only bits 0x8000 and 0x4000 survive; for example, 0xC0FF reads as 0xC000.
constexpr DWORD kSourceBits = 0xC000;

}  // namespace

std::optional<DWORD> ReadMachineDword(std::u16string_view subKey, const char16_t* valueName,
                                      plat::REGSAM view) {
    const std::u16string path(subKey);
    plat::UniqueKey key;
    // The view is OR'd into the access mask, so the same view is read from 32-bit and 64-bit
    // processes.
    if (plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, path.c_str(), 0, plat::KEY_READ | view, key.out()) != 0)
        return std::nullopt;
    return plat::queryDwordValue(key.get(), valueName);
}

DWORD ReadDisableButtons(std::u16string_view modelName) {
    const std::u16string key = u"Software\\Brantomel\\" + std::u16string(modelName);
    return ReadMachineDword(key, u"DisableButtons", plat::KEY_WOW64_32KEY).value_or(0) & kSourceBits;
}

bool IsPowerOffDisabled() {
    // Registry key names ignore case, so this lowercase path is the same key as
    // Software\Brantomel.
    return ReadMachineDword(u"software\\brantomel", u"DisablePowerOff", plat::KEY_WOW64_64KEY).value_or(0) !=
           0;
}
