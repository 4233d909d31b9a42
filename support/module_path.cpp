#include "support/module_path.h"

namespace {
plat::HMODULE g_module = nullptr;  // written once at start, before other threads use it
}

void SetModuleHandle(plat::HMODULE module) {
    g_module = module;
}

std::u16string GetModulePath() {
    char16_t path[1024];
    const plat::DWORD length = plat::GetModuleFileNameW(g_module, path, 1024);
    return length == 0 || length >= 1024 ? std::u16string() : std::u16string(path, length);
}

bool Is64BitWindows() {
    return true;
}
