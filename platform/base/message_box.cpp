/*
 * Replaces message boxes: each box becomes one "caption: text" UTF-8 line on standard error, and
 * the same line is passed to the hook held in a single HookSlot. The call then answers IDOK at
 * once.
 */
#include "platform/base/message_box.h"

#include <cstdio>
#include <string>
#include "platform/base/hook_slot.h"
#include "platform/base/utf.h"

namespace plat {
namespace {

HookSlot<MessageBoxHook>& hookSlot() {
    static HookSlot<MessageBoxHook> slot;
    return slot;
}

// A null caption becomes the fallback, and a null text an empty view.
std::u16string_view textOf(const char16_t* text, std::u16string_view whenNull) {
    return text ? std::u16string_view(text, wideLength(text)) : whenNull;
}

}  // namespace

int MessageBoxW(HWND /*window*/, const char16_t* text, const char16_t* caption, UINT /*type*/) {
    std::u16string line(textOf(caption, u"Error"));
    line += u": ";
    line += textOf(text, {});
    const std::string utf8 = toUtf8(line) + '\n';
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);  // one call, so boxes of several threads never mix
    hookSlot().call(std::u16string_view(line));
    return IDOK;
}

MessageBoxHook setMessageBoxHook(MessageBoxHook hook) {
    return hookSlot().exchange(std::move(hook));
}

}  // namespace plat
