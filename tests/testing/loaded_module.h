#pragma once
#include <string>
#include "platform/files/module.h"

namespace kdx::testing {

// A module loaded by path for a test, with its entry points; unloaded at the end.
class LoadedModule final {
  public:
    explicit LoadedModule(const std::u16string& path) : module_(plat::LoadLibraryW(path.c_str())) {}
    ~LoadedModule() {
        if (module_) plat::FreeLibrary(module_);
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    template <class F>
    F entry(const char* name) const {
        return reinterpret_cast<F>(plat::GetProcAddress(module_, name));
    }

  private:
    plat::HMODULE module_;
};

}  // namespace kdx::testing
