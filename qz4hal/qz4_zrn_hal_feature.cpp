#include "framework/include/zrn_module.h"
#include "platform/com/class_objects.h"
#include "platform/com/com_ptr.h"
#include "qz4hal/qz4_zrn_hal.h"

namespace {

// The framework's image-processing module, which knows which features this installation has.
constexpr plat::CLSID CLSID_FrameworkFeatureModule{
    0x6789B04B, 0x49DC, 0x4A13, {0xA4, 0x77, 0xD3, 0x57, 0x1C, 0x42, 0x28, 0x4E}};

constexpr plat::LONG kQueryFeatureControl = static_cast<plat::LONG>(0x80000023u);

// Frees what a VARIANT holds when it goes.
struct VariantHolder {
    plat::VARIANT value{};
    VariantHolder() { plat::VariantInit(&value); }
    VariantHolder(const VariantHolder&) = delete;
    VariantHolder& operator=(const VariantHolder&) = delete;
    ~VariantHolder() { plat::VariantClear(&value); }
};

}  // namespace

bool CQZ4ZRNHAL::QueryFeature(const char16_t* name) {
    if (!name || !*name) return false;
    plat::ComPtr<IZRNModule> module;
    if (plat::CoCreateInstance(CLSID_FrameworkFeatureModule, nullptr, plat::CLSCTX_INPROC_SERVER,
                               IID_IZRNModule, module.outVoid()) != plat::S_OK ||
        !module)
        return false;
    plat::Bstr feature(name);
    plat::Bstr answer;
    VariantHolder in;
    VariantHolder out;
    out.value.vt = plat::VT_BOOL;
    out.value.boolVal = plat::VARIANT_FALSE;
    const plat::HRESULT hr =
        module->Control(kQueryFeatureControl, feature.get(), answer.out(), &in.value, &out.value);
    if (hr == plat::S_OK) return out.value.vt == plat::VT_BOOL && out.value.boolVal == plat::VARIANT_TRUE;
    // A module that cannot answer leaves the feature this model ships with on.
    if (plat::FAILED(hr)) return std::u16string_view(name) == u"OEM1";
    return false;
}
