#include "platform/base/debug_output.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include "platform/base/utf.h"

namespace plat {
namespace {

std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}

DebugOutputHook& hook() {
    static DebugOutputHook h;
    return h;
}

}  // namespace

void OutputDebugStringW(const char16_t* text) {
    if (!text) return;
    const std::u16string_view view(text, wideLength(text));
    std::lock_guard lock(hookMutex());
    if (hook()) {
        hook()(view);
        return;
    }
    const std::string utf8 = toUtf8(view);
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
}

DebugOutputHook setDebugOutputHook(DebugOutputHook h) {
    std::lock_guard lock(hookMutex());
    return std::exchange(hook(), std::move(h));
}

}  // namespace plat
