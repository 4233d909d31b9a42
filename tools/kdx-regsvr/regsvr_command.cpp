/*
 * Runs the regsvr tool: parses the arguments, loads the named module, finds the registration
 * export that the flags choose, and calls it inside an apartment. Each outcome maps to an exit
 * code. The two RAII helpers fix the teardown order: the apartment is left right after the call,
 * and the module is freed only when the function returns. Nothing is printed on `out`; every
 * message goes to `err`.
 */
#include "tools/kdx-regsvr/regsvr_command.h"

#include <cstdio>
#include <cstdlib>
#include "platform/base/utf.h"
#include "platform/com/apartment.h"
#include "platform/com/server_exports.h"
#include "platform/files/module.h"

namespace {

int usage(std::ostream& err) {
    err << "usage: kdx-regsvr [--prefix DIR] [-u] [-user] MODULE\n";
    return 2;
}

// Gives the module back when the command ends.
class LoadedModule final {
  public:
    // The UTF-8 name is converted to UTF-16 for the loader; a null handle means the load failed,
    // and get() hands that back to the caller to check.
    explicit LoadedModule(const std::string& name)
        : module_(plat::LoadLibraryW(plat::toUtf16(name).c_str())) {}
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    ~LoadedModule() {
        if (module_) plat::FreeLibrary(module_);
    }
    plat::HMODULE get() const { return module_; }

  private:
    plat::HMODULE module_;
};

// The module's own code may use the runtime; the apartment is left as the command found it.
class Apartment final {
  public:
    // entered_ records only a successful initialization, so the destructor undoes exactly what
    // succeeded and a failed entry leaves nothing to balance.
    Apartment() : entered_(plat::SUCCEEDED(plat::CoInitializeEx(nullptr, plat::COINIT_APARTMENTTHREADED))) {}
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    ~Apartment() {
        if (entered_) plat::CoUninitialize();
    }

  private:
    bool entered_;
};

}  // namespace

int runKdxRegsvr(std::span<const std::string> args, std::ostream& /*out*/, std::ostream& err) {
    bool unregister = false, user = false;
    std::string moduleName;
    // Options may come in any order around MODULE; a second non-dash word, an unknown dash word,
    // an empty word or a trailing --prefix with no value is bad usage.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--prefix" && i + 1 < args.size())
            ::setenv("KDX_PREFIX", args[++i].c_str(), 1);
        else if (args[i] == "-u")
            unregister = true;
        else if (args[i] == "-user")
            user = true;
        else if (moduleName.empty() && !args[i].empty() && args[i][0] != '-')
            moduleName = args[i];
        else
            return usage(err);
    }
    if (moduleName.empty()) return usage(err);

    const LoadedModule module(moduleName);
    if (!module.get()) {
        err << "kdx-regsvr: cannot load " << moduleName << ": " << plat::loadErrorText() << "\n";
        return 1;
    }
    // -user wins over -u: with both flags, DllInstall is called with FALSE instead of calling
    // DllUnregisterServer.
    const char* exportName = user ? "DllInstall" : unregister ? "DllUnregisterServer" : "DllRegisterServer";
    const plat::FARPROC entry = plat::GetProcAddress(module.get(), exportName);
    if (!entry) {
        err << "kdx-regsvr: " << moduleName << " does not export " << exportName << "\n";
        return 1;
    }
    plat::HRESULT hr;
    {
        // The apartment lives only in this block, so it is left before LoadedModule frees the
        // module at return.
        const Apartment apartment;
        hr = user ? reinterpret_cast<plat::DllInstallFunction>(entry)(unregister ? plat::FALSE : plat::TRUE,
                                                                      u"user")
                  : reinterpret_cast<plat::DllRegisterServerFunction>(entry)();
    }
    if (plat::FAILED(hr)) {
        // Sixteen bytes hold "0x", eight hex digits and the terminator; for example, an HRESULT of
        // -2147467259 prints as 0x80004005.
        char code[16];
        std::snprintf(code, sizeof(code), "0x%08X", static_cast<unsigned>(hr));
        err << "kdx-regsvr: " << exportName << " failed with " << code << "\n";
        return 3;
    }
    return 0;
}
