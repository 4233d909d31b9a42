/*
 * Builds the module's registration from two registry scripts and the type library, applied with
 * fixed replacements, in forward order on registration and reverse order on removal.
 */
#include "qz4hal/module/qzkdx_registration.h"

#include "support/module_registration.h"

namespace {

constexpr int IDR_QZKDX = 101;
constexpr int IDR_SCANNER_KDX = 102;

constexpr int kRegisterSteps[] = {IDR_QZKDX, IDR_SCANNER_KDX, kTypeLibraryStep};
// The reverse of kRegisterSteps, so entries are removed in the opposite order to the one they were
// added in.
constexpr int kUnregisterSteps[] = {kTypeLibraryStep, IDR_SCANNER_KDX, IDR_QZKDX};

// MODULE and PD_QZ4HAL_NAME (the string resource 100) are added when the scripts are applied.
constexpr plat::Replacement kReplacements[] = {
    {u"SHORT_NAME", u"KDX"},
    {u"APPID", u"{57A62444-298E-4BB7-BA44-0BB78735359E}"},
    {u"QZ4HAL_CLSID", u"{55C04371-8CF1-4E73-84B0-6F597A60D323}"},
    {u"TLB_ID", u"{BDA1C4E1-0992-48F8-AFD0-C999A81F39BD}"},
    {u"QZ4_MODULE_CATEGORY_ID", u"{7E8EE208-5384-4bcf-8DA0-5F4ECA43D2A0}"},
};

constexpr std::u16string_view kName = u"PD_QZ4HAL_NAME";
constexpr std::u16string_view kTypeLibraryHelp = u"KDXQZ4HAL 1.0 Type Library";

}  // namespace

plat::HRESULT RegisterQZKDX(plat::RegistrationScope scope) {
    return ApplyModuleRegistration({kRegisterSteps, kReplacements, kName, kTypeLibraryHelp},
                                   RegistrationDirection::Register, scope);
}

plat::HRESULT UnregisterQZKDX(plat::RegistrationScope scope) {
    // Both directions use the same replacements, so removal finds the keys that registration
    // wrote.
    return ApplyModuleRegistration({kUnregisterSteps, kReplacements, kName, kTypeLibraryHelp},
                                   RegistrationDirection::Unregister, scope);
}
