#pragma once
#include <optional>
#include <string_view>
#include "platform/com/activation.h"

// Session monikers: "Session:Console!clsid:<class id>" and "Session:<decimal n>!clsid:<class id>", the
// class id without braces. A prefix has one console, so every session is that one and binding is plain
// activation of the class object with CLSCTX_ALL.
namespace plat::detail {

// The class id the display name binds; nothing when it is not a session moniker (MK_E_SYNTAX).
std::optional<CLSID> parseSessionMoniker(std::u16string_view displayName);

// The runtime's activator: binds session monikers through CoGetClassObject.
ClassObjectActivator& runtimeActivator();

}  // namespace plat::detail
