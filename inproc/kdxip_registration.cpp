/*
 * The registry table of KDXIP.dll and its two entry points, which hand the same table to
 * ApplyModuleRegistration in opposite directions.
 */
#include "inproc/kdxip_registration.h"

#include "support/module_registration.h"

namespace {

constexpr int IDR_ZRNHALKDXINPROC = 104;
constexpr int IDR_KDXIP_APPID = 101;

// The steps in the order they are applied: class script, application-id script, then the
// type-library step.
constexpr int kSteps[] = {IDR_ZRNHALKDXINPROC, IDR_KDXIP_APPID, kTypeLibraryStep};

// The names substituted in every script, with the values they are replaced by.
constexpr plat::Replacement kReplacements[] = {
    {u"APPID", u"{6F3386D7-32B6-4071-8B60-6B991704724F}"},
    {u"HAL_CLSID", u"{8F2CE1EB-EC4E-493F-9B51-3736F743E2DD}"},
    {u"ZRN_MODULE_CATEGORY_ID", u"{8457C2BA-C251-4067-96A9-020BBA31B91B}"},
    {u"SHORT_NAME", u"KDX"},
    {u"TLB_ID", u"{04A0AF3D-41C0-4910-B26B-B0E7FB2642F5}"},
};

// The steps and replacements, the name "PD_INPROC_NAME" and the type library's description, shared
// by both directions.
constexpr ModuleRegistration kRegistration{kSteps, kReplacements, u"PD_INPROC_NAME",
                                           u"ZRNHALKDXInProc 1.0 Type Library"};

}  // namespace

plat::HRESULT RegisterKDXIP(plat::RegistrationScope scope) {
    return ApplyModuleRegistration(kRegistration, RegistrationDirection::Register, scope);
}

plat::HRESULT UnregisterKDXIP(plat::RegistrationScope scope) {
    return ApplyModuleRegistration(kRegistration, RegistrationDirection::Unregister, scope);
}
