#pragma once
#include <optional>
#include <string_view>
#include "platform/registry/registry.h"
#include "support/suite_types.h"

// The driver's switches under HKEY_LOCAL_MACHINE\Software\Brantomel\, which other programs of the system
// write. Missing keys and values read as their defaults. Any thread.

// The REG_DWORD `valueName` of HKLM\`subKey`, opened for reading in `view` (KEY_WOW64_32KEY or
// KEY_WOW64_64KEY); nothing when the key or value is missing or is not a 4-byte REG_DWORD.
std::optional<DWORD> ReadMachineDword(std::u16string_view subKey, const char16_t* valueName,
                                      plat::REGSAM view);

// `DisableButtons` of "Software\Brantomel\" + model (32-bit view), 0 when missing, masked with 0xC000:
// the bits that remove a document source from the device description.
DWORD ReadDisableButtons(std::u16string_view modelName);

// True when `DisablePowerOff` of "software\brantomel" (64-bit view) is non-zero: the device's power-off
// time is then forced to 0.
bool IsPowerOffDisabled();
