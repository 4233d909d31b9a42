#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "framework/include/zrn_module.h"
#include "platform/com/bstr.h"
#include "platform/com/class_factory.h"
#include "platform/com/class_objects.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"

namespace kdx::testing {

// The framework's image-processing module, whose class the feature question is sent to.
inline constexpr plat::CLSID kFrameworkModule{
    0x6789B04B, 0x49DC, 0x4A13, {0xA4, 0x77, 0xD3, 0x57, 0x1C, 0x42, 0x28, 0x4E}};

// One question as the double received it.
struct FeatureQuestion {
    plat::LONG code = 0;
    std::u16string name;
    bool outStringNull = false;
    plat::VARTYPE inType = 0xFFFF;
    plat::VARTYPE outType = 0xFFFF;
    plat::VARIANT_BOOL outPreset = 1;
};

// What the double answers, and what it was asked; one per test process.
struct FeatureScript {
    plat::HRESULT answer = plat::S_OK;
    plat::VARIANT_BOOL value = plat::VARIANT_FALSE;
    std::vector<FeatureQuestion> asked;
};
inline FeatureScript featureScript;

// The framework module as far as the feature question goes: it records each question and answers as
// scripted, with an output string the caller must free.
class FeatureModule final : public plat::Object<IZRNModule> {
  public:
    plat::HRESULT Control(plat::LONG code, plat::BSTR text, plat::BSTR* out, plat::VARIANT* in,
                          plat::VARIANT* result) override {
        featureScript.asked.push_back(
            {code, std::u16string(plat::bstrView(text)), out && !*out, in ? in->vt : plat::VARTYPE(0xFFFF),
             result ? result->vt : plat::VARTYPE(0xFFFF), result ? result->boolVal : plat::VARIANT_BOOL(1)});
        if (out) *out = plat::SysAllocString(u"<answer/>");
        if (result) result->boolVal = featureScript.value;
        return featureScript.answer;
    }
    plat::HRESULT Configure(plat::IUnknown*, plat::IUnknown*, plat::IUnknown*, plat::IUnknown*,
                            plat::BSTR) override {
        return plat::E_NOTIMPL;
    }
    plat::HRESULT Produce(plat::IUnknown*) override { return plat::E_NOTIMPL; }
};

// The double registered for the framework's class while this lives, in the calling apartment.
class FeatureModuleRegistration {
  public:
    FeatureModuleRegistration() { registerFactory(); }
    FeatureModuleRegistration(const FeatureModuleRegistration&) = delete;
    FeatureModuleRegistration& operator=(const FeatureModuleRegistration&) = delete;
    ~FeatureModuleRegistration() {
        if (cookie_) plat::CoRevokeClassObject(cookie_);
    }

  private:
    void registerFactory() {
        plat::ComPtr<plat::IClassFactory> factory;
        EXPECT_EQ(plat::getClassFactory(plat::createInstance<FeatureModule>, plat::IID_IClassFactory,
                                        factory.outVoid()),
                  plat::S_OK);
        ASSERT_TRUE(factory);
        EXPECT_EQ(plat::CoRegisterClassObject(kFrameworkModule, factory.get(), plat::CLSCTX_INPROC_SERVER,
                                              plat::REGCLS_MULTIPLEUSE, &cookie_),
                  plat::S_OK);
    }

    plat::DWORD cookie_ = 0;
};

}  // namespace kdx::testing
