/*
 * Gathers the scripts that a registration lists, from the module's own resources or from the
 * built-in type-library script. Each script is then applied with one replacement table through the
 * platform registrar. InstallModule wraps this in DllInstall's choice of scope and undoes a failed
 * install.
 */
#include "support/module_registration.h"

#include <new>
#include <optional>
#include <string>
#include <vector>
#include "platform/base/ascii_case.h"
#include "platform/base/utf.h"
#include "support/module_path.h"
#include "support/module_resources.h"

namespace {

constexpr int IDS_PROJNAME = 100;
constexpr std::size_t kMaxModulePath = 260;

// The %...% names come from the replacement table: TLB_ID from the caller's entries, and MODULE,
// HELPDIR and TYPELIB_HELP from the entries ApplyModuleRegistration appends.
constexpr std::u16string_view kTypeLibraryScript =
    u"keep key \"TypeLib\" {\n"
    u"    key \"%TLB_ID%\" {\n"
    u"        key \"1.0\" = \"%TYPELIB_HELP%\" {\n"
    u"            key \"0\" {\n"
    u"                key \"win32\" = \"%MODULE%\"\n"
    u"            }\n"
    u"            key \"FLAGS\" = \"0\"\n"
    u"            key \"HELPDIR\" = \"%HELPDIR%\"\n"
    u"        }\n"
    u"    }\n"
    u"}\n";

std::optional<std::u16string> Resource(std::u16string_view type, int id) {
    const auto bytes = FindModuleResource(type, id);
    if (!bytes) return std::nullopt;
    // The resource's bytes are read as narrow text and widened with plat::toUtf16.
    return plat::toUtf16(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

}  // namespace

plat::HRESULT ApplyModuleRegistration(const ModuleRegistration& registration, RegistrationDirection direction,
                                      plat::RegistrationScope scope) {
    try {
        // The path is cut before its folder is split off, so HELPDIR is the folder of the cut
        // path.
        const std::u16string module = GetModulePath().substr(0, kMaxModulePath);
        if (module.empty()) return plat::E_FAIL;
        // Either slash counts as a separator; a path with neither gives an empty HELPDIR.
        const std::size_t cut = module.find_last_of(u"\\/");
        const std::u16string folder = cut == std::u16string::npos ? std::u16string() : module.substr(0, cut);
        const auto name = Resource(u"STRING", IDS_PROJNAME);
        if (!name) return plat::E_FAIL;
        std::vector<std::u16string> scripts;
        // Every script is loaded before any is applied, so a missing resource returns E_FAIL with
        // nothing written.
        for (const int step : registration.steps) {
            if (step == kTypeLibraryStep) {
                scripts.emplace_back(kTypeLibraryScript);
                continue;
            }
            auto script = Resource(u"REGISTRY", step);
            if (!script) return plat::E_FAIL;
            scripts.push_back(std::move(*script));
        }
        std::vector<plat::Replacement> table(registration.replacements.begin(),
                                             registration.replacements.end());
        // These entries follow the caller's; the name entry takes the text of the STRING resource.
        table.push_back({registration.nameReplacement, *name});
        table.push_back({u"MODULE", module});
        table.push_back({u"HELPDIR", folder});
        table.push_back({u"TYPELIB_HELP", registration.typeLibraryHelp});
        plat::HRESULT first = plat::S_OK;
        // With scripts A, B and C where B fails, registering returns B's result and never runs C,
        // while unregistering still runs C and returns B's result.
        for (const std::u16string& script : scripts) {
            const plat::HRESULT hr = direction == RegistrationDirection::Register
                                         ? plat::registerScript(script, table, scope)
                                         : plat::unregisterScript(script, table, scope);
            if (plat::SUCCEEDED(hr)) continue;
            if (direction == RegistrationDirection::Register) return hr;
            if (plat::SUCCEEDED(first)) first = hr;
        }
        return first;
    } catch (const std::bad_alloc&) {
        return plat::E_OUTOFMEMORY;
    }
}

plat::HRESULT InstallModule(plat::BOOL install, const char16_t* commandLine,
                            plat::HRESULT (*registerIn)(plat::RegistrationScope),
                            plat::HRESULT (*unregisterIn)(plat::RegistrationScope)) {
    // A null command line counts as not "user", so it chooses the machine scope.
    const bool user = commandLine && plat::equalsIgnoringAsciiCase(commandLine, u"user");
    const plat::RegistrationScope scope =
        user ? plat::RegistrationScope::User : plat::RegistrationScope::Machine;
    if (!install) return unregisterIn(scope);
    const plat::HRESULT hr = registerIn(scope);
    // The unregistration's result is dropped, so the answer stays the registration's failure.
    if (plat::FAILED(hr)) unregisterIn(scope);
    return hr;
}
