// An emitter library for the diagnostics tests. It hands each line to the test program
// (TestEmitterLine) and says when it is unloaded (TestEmitterUnloaded), so a test sees which copy got
// which line without holding a reference that would keep the library loaded.
#include <dlfcn.h>
#include "platform/base/types.h"

namespace {

using LineProc = void (*)(const char* tag, const char16_t* application, plat::DWORD level,
                          const char16_t* feature, const char16_t* text);
using UnloadedProc = void (*)(const char* tag);

LineProc lineProc() {
    static const auto proc = reinterpret_cast<LineProc>(::dlsym(RTLD_DEFAULT, "TestEmitterLine"));
    return proc;
}

[[gnu::destructor]] void Unloaded() {
    if (auto proc = reinterpret_cast<UnloadedProc>(::dlsym(RTLD_DEFAULT, "TestEmitterUnloaded")))
        proc(TEST_EMITTER_TAG);
}

}  // namespace

extern "C" [[gnu::visibility("default")]] void Emit(const char16_t* application, plat::DWORD level,
                                                    plat::DWORD /*processId*/, plat::DWORD /*threadId*/,
                                                    const char16_t* /*timestamp*/, const char16_t* feature,
                                                    const char16_t* text) {
    if (LineProc proc = lineProc()) proc(TEST_EMITTER_TAG, application, level, feature, text);
}
