/*
 * Keeps one module handle in a file-level variable. SetOwnModuleHandle finds that handle from the
 * address of its own code, and GetModulePath asks the platform for that module's file name.
 */
#include "support/module_path.h"

namespace {
plat::HMODULE g_module = nullptr;  // written once at start, before other threads use it
}

void SetModuleHandle(plat::HMODULE module) {
    g_module = module;
}

void SetOwnModuleHandle() {
    plat::HMODULE self = nullptr;
    if (plat::GetModuleHandleExW(
            plat::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | plat::GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<const char16_t*>(&SetOwnModuleHandle), &self))
        SetModuleHandle(self);
}

plat::HMODULE GetOwnModuleHandle() {
    return g_module;
}

std::u16string GetModulePath() {
    char16_t path[1024];
    const plat::DWORD length = plat::GetModuleFileNameW(g_module, path, 1024);
    // A length of 0 means failure, and 1024 means the name filled the buffer and may be cut; both
    // give an empty string.
    return length == 0 || length >= 1024 ? std::u16string() : std::u16string(path, length);
}

bool Is64BitWindows() {
    return true;
}
