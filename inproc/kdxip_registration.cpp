#include "inproc/kdxip_registration.h"

#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include "platform/base/utf.h"
#include "support/module_path.h"
#include "support/module_resources.h"

namespace {

constexpr int IDR_ZRNHALKDXINPROC = 104;
constexpr int IDR_KDXIP_APPID = 101;
constexpr int IDS_PROJNAME = 100;
constexpr std::size_t kMaxModulePath = 260;

// The type library has no file here; these are the keys its registration would write, and remove.
constexpr std::u16string_view kTypeLibraryScript =
    u"keep key \"TypeLib\" {\n"
    u"    key \"%TLB_ID%\" {\n"
    u"        key \"1.0\" = \"ZRNHALKDXInProc 1.0 Type Library\" {\n"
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
    return plat::toUtf16(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

using Apply = plat::HRESULT (*)(std::u16string_view, std::span<const plat::Replacement>,
                                plat::RegistrationScope, std::u16string*);

plat::HRESULT ApplyScripts(Apply apply, plat::RegistrationScope scope) {
    try {
        const std::u16string module = GetModulePath().substr(0, kMaxModulePath);
        if (module.empty()) return plat::E_FAIL;
        const std::size_t cut = module.find_last_of(u"\\/");
        const std::u16string folder = cut == std::u16string::npos ? std::u16string() : module.substr(0, cut);
        const auto classScript = Resource(u"REGISTRY", IDR_ZRNHALKDXINPROC);
        const auto appIdScript = Resource(u"REGISTRY", IDR_KDXIP_APPID);
        const auto name = Resource(u"STRING", IDS_PROJNAME);
        if (!classScript || !appIdScript || !name) return plat::E_FAIL;
        const plat::Replacement table[] = {
            {u"APPID", u"{6F3386D7-32B6-4071-8B60-6B991704724F}"},
            {u"HAL_CLSID", u"{8F2CE1EB-EC4E-493F-9B51-3736F743E2DD}"},
            {u"ZRN_MODULE_CATEGORY_ID", u"{8457C2BA-C251-4067-96A9-020BBA31B91B}"},
            {u"PD_INPROC_NAME", *name},
            {u"SHORT_NAME", u"KDX"},
            {u"TLB_ID", u"{04A0AF3D-41C0-4910-B26B-B0E7FB2642F5}"},
            {u"MODULE", module},
            {u"HELPDIR", folder},
        };
        for (const std::u16string_view script :
             {std::u16string_view(*classScript), std::u16string_view(*appIdScript), kTypeLibraryScript})
            if (const plat::HRESULT hr =
                    apply(script, std::span<const plat::Replacement>(table), scope, nullptr);
                plat::FAILED(hr))
                return hr;
        return plat::S_OK;
    } catch (const std::bad_alloc&) {
        return plat::E_OUTOFMEMORY;
    }
}

}  // namespace

plat::HRESULT RegisterKDXIP(plat::RegistrationScope scope) {
    return ApplyScripts(&plat::registerScript, scope);
}

plat::HRESULT UnregisterKDXIP(plat::RegistrationScope scope) {
    return ApplyScripts(&plat::unregisterScript, scope);
}
