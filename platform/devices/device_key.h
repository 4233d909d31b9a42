#pragma once
#include <optional>
#include <string>
#include <string_view>
#include "platform/base/export.h"
#include "platform/registry/registry.h"

// The device key of a still-image device: the sub-key of
// HKLM\SYSTEM\CurrentControlSet\Control\Class\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F} whose "SymbolicName"
// names the device's interface path. Interface paths compare without case on this platform.
namespace plat {

PLAT_API extern const char16_t* const kImageClassKeyPath;

// A string value of an open device key as stored: REG_SZ, at most 1024 bytes, its last character the
// terminating NUL; nothing for anything else.
PLAT_API std::optional<std::u16string> deviceKeyString(HKEY key, const char16_t* name);

// The sub-key name ("0000", ...) whose SymbolicName equals `interfacePath` ignoring case; nothing when no
// key names it. Only a REG_SZ of at most 1024 bytes that ends in its terminating NUL can match.
PLAT_API std::optional<std::u16string> deviceKeyOfInterface(std::u16string_view interfacePath);

}  // namespace plat
