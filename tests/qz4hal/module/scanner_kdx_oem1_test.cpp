// The resolutions Scanner_KDX offers follow the framework module's answer to the OEM1 question, which
// each object asks once, at its construction.
#include <gtest/gtest.h>
#include <string>
#include "framework/include/zrn_module.h"
#include "platform/com/bstr.h"
#include "platform/com/class_factory.h"
#include "platform/com/class_objects.h"
#include "tests/qz4hal/module/scanner_fixture.h"

namespace {

using kdx::testing::ScannerFixture;

constexpr plat::CLSID kFrameworkModule{
    0x6789B04B, 0x49DC, 0x4A13, {0xA4, 0x77, 0xD3, 0x57, 0x1C, 0x42, 0x28, 0x4E}};

plat::HRESULT g_answer = plat::S_OK;
plat::VARIANT_BOOL g_value = plat::VARIANT_FALSE;
int g_questions = 0;

// The framework module as far as the question goes: it counts the questions and answers as scripted.
class FeatureModule final : public plat::Object<IZRNModule> {
  public:
    plat::HRESULT Control(plat::LONG, plat::BSTR, plat::BSTR*, plat::VARIANT*,
                          plat::VARIANT* result) override {
        ++g_questions;
        if (result) result->boolVal = g_value;
        return g_answer;
    }
    plat::HRESULT Configure(plat::IUnknown*, plat::IUnknown*, plat::IUnknown*, plat::IUnknown*,
                            plat::BSTR) override {
        return plat::E_NOTIMPL;
    }
    plat::HRESULT Produce(plat::IUnknown*) override { return plat::E_NOTIMPL; }
};

using ScannerOem1 = ScannerFixture;

TEST_F(ScannerOem1, OffersEveryResolutionOnlyWhenTheFrameworkSaysOem1IsOnOrCannotSay) {
    struct Case {
        bool registered;
        plat::HRESULT answer;
        plat::VARIANT_BOOL value;
        std::u16string resolutions;
    };
    const Case kCases[] = {
        {true, plat::S_OK, plat::VARIANT_TRUE, u"100,150,200,300,400,500,600"},
        {true, plat::S_OK, plat::VARIANT_FALSE, u"200,300,600"},
        {true, plat::E_FAIL, plat::VARIANT_FALSE, u"100,150,200,300,400,500,600"},
        {false, plat::S_OK, plat::VARIANT_TRUE, u"200,300,600"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "registered=" << c.registered << " answer=" << std::hex << c.answer
                                        << " value=" << c.value);
        g_answer = c.answer;
        g_value = c.value;
        g_questions = 0;
        plat::DWORD cookie = 0;
        if (c.registered) {
            plat::ComPtr<plat::IClassFactory> factory;
            ASSERT_EQ(plat::getClassFactory(plat::createInstance<FeatureModule>, plat::IID_IClassFactory,
                                            factory.outVoid()),
                      plat::S_OK);
            ASSERT_EQ(plat::CoRegisterClassObject(kFrameworkModule, factory.get(), plat::CLSCTX_INPROC_SERVER,
                                                  plat::REGCLS_MULTIPLEUSE, &cookie),
                      plat::S_OK);
        }
        const plat::ComPtr<IHardwareInterface> scanner = makeScanner();
        for (int ask = 0; ask < 2; ++ask) {
            plat::Bstr resolutions;
            ASSERT_EQ(scanner->get_SupportedResolutions(resolutions.out()), plat::S_OK);
            EXPECT_EQ(resolutions.view(), c.resolutions);
        }
        EXPECT_EQ(g_questions, c.registered ? 1 : 0);
        if (cookie) plat::CoRevokeClassObject(cookie);
    }
}

}  // namespace
