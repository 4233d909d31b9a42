// The engine's question to the framework module whether an image-processing feature is on, against a
// module double registered for the framework's class.

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>
#include "platform/com/apartment.h"
#include "tests/qz4hal/engine_fixture.h"
#include "tests/qz4hal/feature_module_double.h"

namespace {

using kdx::testing::FeatureModuleRegistration;
using kdx::testing::TestEngine;

class EngineFeature : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(plat::SUCCEEDED(plat::CoInitialize(nullptr)));
        script_.asked.clear();
    }
    void TearDown() override {
        double_.reset();
        plat::CoUninitialize();
    }
    void registerDouble() { double_.emplace(); }

    kdx::testing::TempPrefix prefix_;  // nothing registers the framework's class here
    TestEngine engine_;
    std::optional<FeatureModuleRegistration> double_;
    kdx::testing::FeatureScript& script_ = kdx::testing::featureScript;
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
        script_.answer = c.answer;
        script_.value = c.value;
        script_.asked.clear();
        EXPECT_EQ(engine_.QueryFeature(c.name), c.on);
        ASSERT_EQ(script_.asked.size(), 1u);
        EXPECT_EQ(static_cast<std::uint32_t>(script_.asked[0].code), 0x80000023u);
        EXPECT_EQ(script_.asked[0].name, c.name);
        EXPECT_TRUE(script_.asked[0].outStringNull);
        EXPECT_EQ(script_.asked[0].inType, plat::VT_EMPTY);
        EXPECT_EQ(script_.asked[0].outType, plat::VT_BOOL);
        EXPECT_EQ(script_.asked[0].outPreset, plat::VARIANT_FALSE);
    }
    // An empty name asks nothing.
    script_.asked.clear();
    EXPECT_FALSE(engine_.QueryFeature(u""));
    EXPECT_FALSE(engine_.QueryFeature(nullptr));
    EXPECT_TRUE(script_.asked.empty());
}

}  // namespace
