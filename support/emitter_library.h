#pragma once
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include "platform/files/module.h"
#include "support/suite_types.h"

// The emitter library that receives the lines of a diagnostics sink: any library exporting
//   void Emit(const char16_t* application, DWORD level, DWORD processId, DWORD threadId,
//             const char16_t* timestamp, const char16_t* feature, const char16_t* text)
// Only a library inside the maker's library folder of the prefix (the common-files maker folder,
// C:\Program Files\Common Files\Brantomel\) is loaded, so the configuration cannot make a process run
// code from anywhere else; links are resolved before that test.

using EmitProc = void (*)(const char16_t* application, DWORD level, DWORD processId, DWORD threadId,
                          const char16_t* timestamp, const char16_t* feature, const char16_t* text);

enum class EmitterLoad {
    Loaded,
    Refused,      // the path lies outside the maker's library folder (or names no file of the prefix)
    NotLoadable,  // no such file, or not a library
    NoEmit,       // a library without Emit
};

// One loaded emitter. Shared by the sink and the calls running Emit, so the library is unloaded only
// after the last call through it has returned. Any thread.
class CEmitterLibrary final {
  public:
    static std::shared_ptr<CEmitterLibrary> Load(const std::u16string& path, EmitterLoad& result);
    CEmitterLibrary(const CEmitterLibrary&) = delete;
    CEmitterLibrary& operator=(const CEmitterLibrary&) = delete;
    // Unloads the library unless KeepLoaded was called.
    ~CEmitterLibrary();

    void Emit(const char16_t* application, DWORD level, DWORD processId, DWORD threadId,
              const char16_t* timestamp, const char16_t* feature, const char16_t* text) const {
        m_pfnEmit(application, level, processId, threadId, timestamp, feature, text);
    }
    // The library stays in the process after this object is gone (lines it still holds are not lost).
    void KeepLoaded() { m_bKeepLoaded.store(true, std::memory_order_relaxed); }

  private:
    CEmitterLibrary(plat::HMODULE module, EmitProc emit) : m_hModule(module), m_pfnEmit(emit) {}

    plat::HMODULE m_hModule;
    EmitProc m_pfnEmit;
    std::atomic<bool> m_bKeepLoaded{false};
};

// The maker's library folder, ending with a backslash.
std::u16string MakerLibraryFolder();

// The native file `path` names, links resolved, when it lies inside the maker's library folder of the
// prefix; nothing otherwise. Any thread.
std::optional<std::filesystem::path> MakerLibraryFile(const std::u16string& path);
