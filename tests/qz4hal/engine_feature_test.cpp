// The engine's question to the framework module whether an image-processing feature is on, against a
// module double registered for the framework's class.

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "framework/include/zrn_module.h"
#include "platform/com/apartment.h"
#include "platform/com/class_factory.h"
#include "platform/com/class_objects.h"
#include "platform/com/com_ptr.h"
#include "tests/qz4hal/engine_fixture.h"

namespace {

using kdx::testing::TestEngine;

constexpr plat::CLSID kFrameworkModule{
    0x6789B04B, 0x49DC, 0x4A13, {0xA4, 0x77, 0xD3, 0x57, 0x1C, 0x42, 0x28, 0x4E}};

struct Asked {
    plat::LONG code = 0;
    std::u16string name;
    bool outStringNull = false;
    plat::VARTYPE inType = 0xFFFF;
    plat::VARTYPE outType = 0xFFFF;
    plat::VARIANT_BOOL outPreset = 1;
};

// What the double answers, and what it was asked.
plat::HRESULT g_answer = plat::S_OK;
plat::VARIANT_BOOL g_value = plat::VARIANT_FALSE;
std::vector<Asked> g_asked;

class FeatureModule final : public plat::Object<IZRNModule> {
  public:
    plat::HRESULT Control(plat::LONG code, plat::BSTR text, plat::BSTR* out, plat::VARIANT* in,
                          plat::VARIANT* result) override {
        g_asked.push_back({code, std::u16string(plat::bstrView(text)), out && !*out,
                           in ? in->vt : plat::VARTYPE(0xFFFF), result ? result->vt : plat::VARTYPE(0xFFFF),
                           result ? result->boolVal : plat::VARIANT_BOOL(1)});
        if (out) *out = plat::SysAllocString(u"<answer/>");  // the caller frees it
        if (result) result->boolVal = g_value;
        return g_answer;
    }
    plat::HRESULT Configure(plat::IUnknown*, plat::IUnknown*, plat::IUnknown*, plat::IUnknown*,
                            plat::BSTR) override {
        return plat::E_NOTIMPL;
    }
    plat::HRESULT Produce(plat::IUnknown*) override { return plat::E_NOTIMPL; }
};

class EngineFeature : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(plat::SUCCEEDED(plat::CoInitialize(nullptr)));
        g_asked.clear();
    }
    void TearDown() override {
        if (cookie_) plat::CoRevokeClassObject(cookie_);
        plat::CoUninitialize();
    }
    void registerDouble() {
        plat::ComPtr<plat::IClassFactory> factory;
        ASSERT_EQ(plat::getClassFactory(plat::createInstance<FeatureModule>, plat::IID_IClassFactory,
                                        factory.outVoid()),
                  plat::S_OK);
        ASSERT_EQ(plat::CoRegisterClassObject(kFrameworkModule, factory.get(), plat::CLSCTX_INPROC_SERVER,
                                              plat::REGCLS_MULTIPLEUSE, &cookie_),
                  plat::S_OK);
    }

    kdx::testing::TempPrefix prefix_;  // nothing registers the framework's class here
    TestEngine engine_;
    plat::DWORD cookie_ = 0;
};

TEST_F(EngineFeature, AMissingModuleTurnsEveryFeatureOff) {
    EXPECT_FALSE(engine_.QueryFeature(u"OEM1"));
}

TEST_F(EngineFeature, FollowsTheModulesAnswer) {
    registerDouble();
    struct Case {
        plat::HRESULT answer;
        plat::VARIANT_BOOL value;
        const char16_t* name;
        bool on;
    };
    const Case kCases[] = {
        {plat::S_OK, plat::VARIANT_TRUE, u"OEM1", true},
        {plat::S_OK, plat::VARIANT_FALSE, u"OEM1", false},
        {plat::S_FALSE, plat::VARIANT_TRUE, u"OEM1", false},  // only S_OK itself says yes
        {plat::S_OK, 1, u"OEM1", false},                      // nor anything but VARIANT_TRUE
        {plat::E_FAIL, plat::VARIANT_FALSE, u"OEM1", true},   // a module that cannot answer keeps OEM1 on
        {plat::E_FAIL, plat::VARIANT_TRUE, u"OEM2", false},
        {plat::S_OK, plat::VARIANT_TRUE, u"OEM2", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.answer << " " << c.value);
        g_answer = c.answer;
        g_value = c.value;
        g_asked.clear();
        EXPECT_EQ(engine_.QueryFeature(c.name), c.on);
        ASSERT_EQ(g_asked.size(), 1u);
        EXPECT_EQ(static_cast<std::uint32_t>(g_asked[0].code), 0x80000023u);
        EXPECT_EQ(g_asked[0].name, c.name);
        EXPECT_TRUE(g_asked[0].outStringNull);
        EXPECT_EQ(g_asked[0].inType, plat::VT_EMPTY);
        EXPECT_EQ(g_asked[0].outType, plat::VT_BOOL);
        EXPECT_EQ(g_asked[0].outPreset, plat::VARIANT_FALSE);
    }
    // An empty name asks nothing.
    g_asked.clear();
    EXPECT_FALSE(engine_.QueryFeature(u""));
    EXPECT_FALSE(engine_.QueryFeature(nullptr));
    EXPECT_TRUE(g_asked.empty());
}

}  // namespace
