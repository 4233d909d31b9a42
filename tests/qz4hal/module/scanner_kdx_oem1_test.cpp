// The resolutions Scanner_KDX offers follow the framework module's answer to the OEM1 question, which
// each object asks once, at its construction.
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include "platform/com/bstr.h"
#include "tests/qz4hal/feature_module_double.h"
#include "tests/qz4hal/module/scanner_fixture.h"

namespace {

using kdx::testing::FeatureModuleRegistration;
using kdx::testing::featureScript;
using kdx::testing::ScannerFixture;

using ScannerOem1 = ScannerFixture;

// Each case sets featureScript and then builds a new scanner, because the framework question is
// read during construction. Only two cases narrow the list to 200,300,600: a registered module
// answering S_OK with VARIANT_FALSE, or no registered module at all. A failing answer keeps the
// full list.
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
        // Assigning the whole struct also clears the asked record left by the previous case. That
        // keeps the count checked at the end of the loop for this case alone.
        featureScript = {c.answer, c.value, {}};
        std::optional<FeatureModuleRegistration> registration;
        if (c.registered) registration.emplace();
        const plat::ComPtr<IHardwareInterface> scanner = makeScanner();
        // The second read must match the first. This shows the list was fixed at construction and
        // no new question is asked per call.
        for (int ask = 0; ask < 2; ++ask) {
            plat::Bstr resolutions;
            ASSERT_EQ(scanner->get_SupportedResolutions(resolutions.out()), plat::S_OK);
            EXPECT_EQ(resolutions.view(), c.resolutions);
        }
        // A registered module is asked exactly once across both reads. An unregistered one is
        // never asked.
        EXPECT_EQ(featureScript.asked.size(), c.registered ? 1u : 0u);
    }
}

}  // namespace
