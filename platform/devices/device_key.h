#pragma once
#include <optional>
#include <string>
#include <string_view>
#include "platform/base/export.h"

// The device key of a still-image device: the sub-key of
// HKLM\SYSTEM\CurrentControlSet\Control\Class\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F} whose "SymbolicName"
// names the device's interface path. Interface paths compare without case on this platform.
namespace plat {

PLAT_API extern const char16_t* const kImageClassKeyPath;

// The sub-key name ("0000", ...) whose SymbolicName equals `interfacePath` ignoring case; nothing when no
// key names it. Only a REG_SZ of at most 1024 bytes that ends in its terminating NUL can match.
PLAT_API std::optional<std::u16string> deviceKeyOfInterface(std::u16string_view interfacePath);

}  // namespace plat
