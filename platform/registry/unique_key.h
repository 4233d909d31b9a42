#pragma once
#include "platform/base/unique.h"
#include "platform/registry/registry.h"

namespace plat {

// Closes an open registry key once.
struct KeyTraits {
    static HKEY invalid() noexcept { return nullptr; }
    static void close(HKEY key) noexcept { RegCloseKey(key); }
};
using UniqueKey = Unique<HKEY, KeyTraits>;

}  // namespace plat
