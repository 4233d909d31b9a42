#include "platform/base/debug_output.h"

#include <cstdio>
#include <string>
#include <utility>
#include "platform/base/mutex.h"
#include "platform/base/utf.h"

namespace plat {
namespace {

struct HookState {
    Mutex mutex;
    DebugOutputHook hook PLAT_GUARDED_BY(mutex);
};

HookState& hookState() {
    static HookState state;
    return state;
}

}  // namespace

void OutputDebugStringW(const char16_t* text) {
    if (!text) return;
    const std::u16string_view view(text, wideLength(text));
    HookState& state = hookState();
    MutexLock lock(state.mutex);
    if (state.hook) {
        state.hook(view);
        return;
    }
    const std::string utf8 = toUtf8(view);
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
}

DebugOutputHook setDebugOutputHook(DebugOutputHook h) {
    HookState& state = hookState();
    MutexLock lock(state.mutex);
    return std::exchange(state.hook, std::move(h));
}

}  // namespace plat
