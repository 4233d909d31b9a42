/*
 * Loads a driver library and binds its two exports, recording the loader's error number and text
 * on failure.
 */
#include "lld/contract/driver_library.h"

#include "platform/base/last_error.h"
#include "platform/files/module.h"

DriverLibrary::DriverLibrary(std::u16string_view path) {
    const std::u16string name(path);
    const plat::HMODULE module = plat::LoadLibraryW(name.c_str());
    if (!module) {
        m_dwError = plat::GetLastError();
        m_strErrorText = plat::loadErrorText();
        return;
    }
    const plat::FARPROC control = plat::GetProcAddress(module, kLLDControlExport);
    // Read is looked up only after Control is found, so the recorded error belongs to the first
    // missing export.
    const plat::FARPROC read = control ? plat::GetProcAddress(module, kLLDReadExport) : nullptr;
    if (!control || !read) {
        m_dwError = plat::GetLastError();
        m_strErrorText = plat::loadErrorText();
        plat::FreeLibrary(module);
        return;
    }
    // Kept for good: see the class comment.
    m_pfnControl = reinterpret_cast<LLDControlFunction*>(control);
    m_pfnRead = reinterpret_cast<LLDReadFunction*>(read);
}
