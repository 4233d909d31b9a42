#pragma once
#include <span>
#include <string_view>
#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/registrar.h"

// Registration of an in-process COM module from its own resources: its "REGISTRY" scripts, applied with
// one table of replacements, and the keys a registration of its type library would write (the module has
// no type-library file). Any thread.

// One step: a "REGISTRY" script resource of this module, or (kTypeLibraryStep) the type library's keys
// under TypeLib\%TLB_ID%\1.0.
inline constexpr int kTypeLibraryStep = 0;

struct ModuleRegistration {
    std::span<const int> steps;                       // in the order of registration
    std::span<const plat::Replacement> replacements;  // TLB_ID among them when the type library is a step
    std::u16string_view nameReplacement;              // the name that takes the project name (STRING 100)
    std::u16string_view typeLibraryHelp;              // "... 1.0 Type Library"
};

enum class RegistrationDirection { Register, Unregister };

// Registers the steps in order, stopping at the first failure, which is the answer. Unregistration
// takes them in the order given as well, goes on after a failure (so an install undone leaves nothing it
// could remove) and answers the first one. MODULE is this module's path as the module path helper knows
// it, cut to 260 characters, and HELPDIR its folder. E_FAIL, with nothing written, when the path or a
// resource cannot be had.
plat::HRESULT ApplyModuleRegistration(const ModuleRegistration& registration, RegistrationDirection direction,
                                      plat::RegistrationScope scope);

// DllInstall's rule: a command line of "user" in any case (the whole text) chooses the current user's
// classes, anything else (null too) the machine's. Installing registers and, when that fails, unregisters
// again; uninstalling unregisters. The answer is the registration's or the unregistration's.
plat::HRESULT InstallModule(plat::BOOL install, const char16_t* commandLine,
                            plat::HRESULT (*registerIn)(plat::RegistrationScope),
                            plat::HRESULT (*unregisterIn)(plat::RegistrationScope));
