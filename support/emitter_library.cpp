/*
 * Decides whether a configured path lies inside the maker's library folder, and only then loads
 * the library and looks up Emit. CEmitterLibrary keeps the module and function pointer and frees
 * the module when destroyed, unless KeepLoaded was set. Load reports each outcome through
 * `result`.
 */
#include "support/emitter_library.h"

#include <system_error>
#include "platform/base/utf.h"
#include "platform/files/virtual_path.h"
#include "support/folders.h"

std::u16string MakerLibraryFolder() {
    std::u16string folder;
    // Empty when the folder cannot be found, which MakerLibraryFile treats as a refusal.
    return CommonFilesMakerPath(folder) ? folder : std::u16string();
}

std::optional<std::filesystem::path> MakerLibraryFile(const std::u16string& path) {
    const std::u16string folderPath = MakerLibraryFolder();
    if (folderPath.empty()) return std::nullopt;
    const auto folder = plat::nativePath(folderPath);
    const auto file = plat::nativePath(path);
    if (!folder || !file) return std::nullopt;
    // Both through the links that exist, so a link in the folder that points elsewhere, or ".." that
    // climbs out of it, is found out.
    std::error_code ec;
    const std::filesystem::path realFolder = std::filesystem::weakly_canonical(*folder, ec);
    if (ec) return std::nullopt;
    const std::filesystem::path realFile = std::filesystem::weakly_canonical(*file, ec);
    if (ec) return std::nullopt;
    const std::filesystem::path relative = realFile.lexically_relative(realFolder);
    // Example: a folder ...\Brantomel and a file ...\Brantomel\emit.dll give "emit.dll" and are
    // accepted; the folder itself gives "." and ...\Other\x.dll gives "..\Other\x.dll", both
    // refused; a file on another drive gives an empty path and is refused.
    if (relative.empty() || relative == "." || *relative.begin() == "..") return std::nullopt;
    return realFile;
}

std::shared_ptr<CEmitterLibrary> CEmitterLibrary::Load(const std::u16string& path, EmitterLoad& result) {
    const auto file = MakerLibraryFile(path);
    if (!file) {
        result = EmitterLoad::Refused;
        return nullptr;
    }
    // Loaded by the resolved native path, so what was tested is what is loaded.
    const std::u16string native = plat::toUtf16(file->string());
    plat::HMODULE module = plat::LoadLibraryW(native.c_str());
    if (!module) {
        result = EmitterLoad::NotLoadable;
        return nullptr;
    }
    // Looked up by the exact undecorated name "Emit".
    const auto emit = reinterpret_cast<EmitProc>(plat::GetProcAddress(module, "Emit"));
    if (!emit) {
        plat::FreeLibrary(module);
        result = EmitterLoad::NoEmit;
        return nullptr;
    }
    result = EmitterLoad::Loaded;
    try {
        return std::shared_ptr<CEmitterLibrary>(new CEmitterLibrary(module, emit));
    } catch (...) {
        // The module is freed before rethrowing, so a failed allocation leaves no extra reference
        // to the library.
        plat::FreeLibrary(module);
        throw;
    }
}

CEmitterLibrary::~CEmitterLibrary() {
    // Once KeepLoaded was called, the module reference is deliberately left in the process.
    if (!m_bKeepLoaded.load(std::memory_order_relaxed)) plat::FreeLibrary(m_hModule);
}
