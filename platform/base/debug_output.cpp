/*
 * Sends debug text to the installed hook when there is one; otherwise it writes the text as UTF-8
 * to standard error, adding no line end.
 */
#include "platform/base/debug_output.h"

#include <cstdio>
#include <string>
#include "platform/base/hook_slot.h"
#include "platform/base/utf.h"

namespace plat {
namespace {

HookSlot<DebugOutputHook>& hookSlot() {
    static HookSlot<DebugOutputHook> slot;
    return slot;
}

}  // namespace

void OutputDebugStringW(const char16_t* text) {
    if (!text) return;
    const std::u16string_view view(text, wideLength(text));
    // When the slot's call reports that it took the text, nothing goes to standard error.
    if (hookSlot().call(view)) return;
    const std::string utf8 = toUtf8(view);
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
}

DebugOutputHook setDebugOutputHook(DebugOutputHook hook) {
    return hookSlot().exchange(std::move(hook));
}

}  // namespace plat
