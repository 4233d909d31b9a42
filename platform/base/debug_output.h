#pragma once
#include <functional>
#include <string_view>
#include "platform/base/export.h"

// The debugger channel. Lines go to standard error as UTF-8 unless a hook is installed (tests install
// one to read exactly what was sent).
namespace plat {

PLAT_API void OutputDebugStringW(const char16_t* text);  // Any thread; null sends nothing.

using DebugOutputHook = std::function<void(std::u16string_view)>;

// Replaces the hook (an empty function restores standard error) and returns the previous one.
// Any thread; the hook is called with an internal lock held, so it must not call OutputDebugStringW.
PLAT_API DebugOutputHook setDebugOutputHook(DebugOutputHook hook);

}  // namespace plat
