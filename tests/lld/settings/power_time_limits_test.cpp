/*
 * Tests how sleep and power-off time limits are built from a device's XML settings description,
 * the location in the registry and a per-model sleep override, plus two other registry switches.
 * The fixture loads the supported-settings resource once. LoadTimeoutLimits stores its result, and
 * GetPowerTimeLimits reads that result back, so each check loads first and then reads. A bit mask
 * returned by the load tells which ranges the description supplied.
 */
#include "lld/settings/power_time_limits.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include "lld/settings/xml_resources.h"
#include "platform/base/utf.h"
#include "platform/com/bstr.h"
#include "support/driver_registry_values.h"
#include "tests/platform/registry/registry_test_support.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::createKey;
using kdx::testing::setDword;
using kdx::testing::setString;

class PowerTimes : public testing::Test {
  protected:
    PowerTimes() {
        BSTR text = nullptr;
        // The BSTR is copied into description_ and freed right away, so tests can pass a plain
        // pointer without owning COM memory.
        EXPECT_TRUE(LoadXMLResource(IDR_XML_SUPPORTED_SETTINGS, &text));
        description_ = plat::bstrView(text);
        plat::SysFreeString(text);
    }

    // Writes the Nation value under the current user's Geo key. The off limits read that value.
    static void setNation(const char16_t* nation) {
        plat::UniqueKey geo;
        ASSERT_EQ(createKey(plat::HKEY_CURRENT_USER, u"Control Panel\\International\\Geo", geo), 0);
        ASSERT_EQ(setString(geo.get(), u"Nation", nation), 0);
    }

    // Sets the model's sleep-time override; a value left out is not written.
    static void setSleepOverride(std::optional<DWORD> minimum, std::optional<DWORD> maximum) {
        // The key is per model. Values left out keep whatever an earlier call wrote, so loops that
        // vary them delete the tree after each case.
        plat::UniqueKey key;
        ASSERT_EQ(createKey(plat::HKEY_LOCAL_MACHINE, u"Software\\Brantomel\\KDX\\SleepTime", key), 0);
        if (minimum) {
            ASSERT_EQ(setDword(key.get(), u"Min", *minimum), 0);
        }
        if (maximum) {
            ASSERT_EQ(setDword(key.get(), u"Max", *maximum), 0);
        }
    }

    kdx::testing::TempPrefix prefix_;
    std::u16string description_;
};

TEST_F(PowerTimes, StartWithTheDevicesOwnLimits) {
    // Going by the other tests' cases, the six fields are the sleep minimum, maximum and default,
    // then the off minimum, maximum and default.
    EXPECT_EQ(kInitialPowerTimeLimits, (PowerTimeLimits{0, 240, 15, 0, 4320, 0}));
}

TEST_F(PowerTimes, OffLimitsFollowTheLocation) {
    struct Case {
        const char16_t* nation;  // null: no location set
        WORD offMinimum;
        WORD offDefault;
    };
    // Only nations 94 and 1 get a 30-minute off minimum and a 240-minute off default. Every other
    // value gives zeros, and so do a missing, non-numeric or empty one.
    const Case kCases[] = {{nullptr, 0, 0},  {u"39", 0, 0},   {u"166", 0, 0}, {u"244", 0, 0},
                           {u"94", 30, 240}, {u"1", 30, 240}, {u"abc", 0, 0}, {u"", 0, 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.nation ? testing::Message() << plat::toUtf8(c.nation) : testing::Message() << "none");
        // The null case comes first, so it runs before any Nation value has been written.
        if (c.nation) setNation(c.nation);
        EXPECT_EQ(LoadTimeoutLimits(description_.c_str(), u"KDX"), kOffLimitsRead | kSleepLimitsRead);
        // The loaded description raises the sleep minimum from the initial 0 to 1. Only the off
        // fields follow the location.
        EXPECT_EQ(GetPowerTimeLimits(), (PowerTimeLimits{1, 240, 15, c.offMinimum, 4320, c.offDefault}));
    }
}

TEST_F(PowerTimes, SleepOverrideAppliesOnlyWhenBothLimitsAreUsable) {
    struct Case {
        std::optional<DWORD> minimum, maximum;
        WORD sleepMinimum, sleepMaximum, sleepDefault;
    };
    // The override counts only when both values are DWORDs, minimum ≤ maximum and both fit in 16
    // bits. Otherwise the description's 1..240 default of 15 stays. The default is clamped into
    // the range: 15 becomes 20 for 20..60 and 10 for 1..10.
    const Case kCases[] = {
        {10, 60, 10, 60, 15},
        {20, 60, 20, 60, 20},  // the default moves up into the limits
        {1, 10, 1, 10, 10},    // and down
        {30, 30, 30, 30, 30},
        {60, 10, 1, 240, 15},  // maximum below minimum: ignored
        {10, std::nullopt, 1, 240, 15},
        {std::nullopt, 60, 1, 240, 15},
        {10, 0x10000, 1, 240, 15},  // too large for a 16-bit time: ignored, not cut
        {0x10001, 0x10002, 1, 240, 15},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.minimum.value_or(-1) << ".." << c.maximum.value_or(-1));
        setSleepOverride(c.minimum, c.maximum);
        EXPECT_EQ(LoadTimeoutLimits(description_.c_str(), u"KDX"), kOffLimitsRead | kSleepLimitsRead);
        const PowerTimeLimits limits = GetPowerTimeLimits();
        EXPECT_EQ(limits.sleepMinimum, c.sleepMinimum);
        EXPECT_EQ(limits.sleepMaximum, c.sleepMaximum);
        EXPECT_EQ(limits.sleepDefault, c.sleepDefault);
        // Without this, a case that writes only one value would inherit the other from the
        // previous case.
        ASSERT_EQ(plat::RegDeleteTreeW(plat::HKEY_LOCAL_MACHINE, u"Software\\Brantomel\\KDX"), 0);
    }
}

TEST_F(PowerTimes, SleepOverrideBelongsToTheDevicesModel) {
    setSleepOverride(10, 60);
    // The override sits under the KDX key, so loading for KDY ignores it and keeps the
    // description's maximum.
    LoadTimeoutLimits(description_.c_str(), u"KDY");
    EXPECT_EQ(GetPowerTimeLimits().sleepMaximum, 240);
    plat::UniqueKey key;
    ASSERT_EQ(createKey(plat::HKEY_LOCAL_MACHINE, u"Software\\Brantomel\\KDX\\SleepTime", key), 0);
    // This replaces the Max DWORD with a string, so the override is no longer usable.
    ASSERT_EQ(setString(key.get(), u"Max", u"60"), 0);  // not a DWORD
    LoadTimeoutLimits(description_.c_str(), u"KDX");
    EXPECT_EQ(GetPowerTimeLimits().sleepMaximum, 240);
}

TEST_F(PowerTimes, WithoutTheDescriptionNothingChanges) {
    setNation(u"94");
    LoadTimeoutLimits(description_.c_str(), u"KDX");
    const PowerTimeLimits before = GetPowerTimeLimits();
    setNation(u"39");
    setSleepOverride(10, 60);
    // A null description returns 0 and leaves the stored limits untouched, even though the nation
    // and override changed.
    EXPECT_EQ(LoadTimeoutLimits(nullptr, u"KDX"), 0u);
    EXPECT_EQ(GetPowerTimeLimits(), before);

    // A description without the two ranges reads no limits; the override and the clamp still apply.
    EXPECT_EQ(LoadTimeoutLimits(u"<Scanner Name=\"Telqa Orvandel\"/>", u"KDX"), 0u);
    // The 10..60 override applies. The off values 30 and 240 remain from the load under nation 94,
    // although nation 39 would give zeros.
    EXPECT_EQ(GetPowerTimeLimits(), (PowerTimeLimits{10, 60, 15, 30, 4320, 240}));
}

TEST_F(PowerTimes, RangeAttributesThatAreMissingTakeTheirDefaults) {
    setNation(u"94");
    EXPECT_EQ(LoadTimeoutLimits(u"<Scanner><HardwareSettings>"
                                u"<SleepTimeout><Range><Value>5</Value></Range></SleepTimeout>"
                                u"<OffTimeout><Range><Value Maximum=\"x\">0</Value></Range></OffTimeout>"
                                u"</HardwareSettings></Scanner>",
                                u"KDX"),
              kOffLimitsRead | kSleepLimitsRead);
    // Missing or non-numeric Minimum/Maximum attributes fall back to 0 and 240 for sleep. The
    // numbers inside Value do not set the limits.
    EXPECT_EQ(GetPowerTimeLimits(), (PowerTimeLimits{0, 240, 15, 30, 4320, 240}));
}

TEST_F(PowerTimes, PowerOffSwitch) {
    EXPECT_FALSE(IsPowerOffDisabled());
    plat::UniqueKey key;
    ASSERT_EQ(createKey(plat::HKEY_LOCAL_MACHINE, u"Software\\Brantomel", key), 0);
    struct Case {
        DWORD value;
        bool disabled;
    };
    // Any nonzero DWORD disables power-off, including one with only the top bit set.
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{0x80000000, true}}) {
        ASSERT_EQ(setDword(key.get(), u"DisablePowerOff", c.value), 0);
        EXPECT_EQ(IsPowerOffDisabled(), c.disabled) << c.value;
    }
    ASSERT_EQ(setString(key.get(), u"DisablePowerOff", u"1"), 0);  // not a DWORD: counts as missing
    EXPECT_FALSE(IsPowerOffDisabled());
}

TEST_F(PowerTimes, DisableButtonsKeepsTheDocumentSourceBits) {
    EXPECT_EQ(ReadDisableButtons(u"KDX"), 0u);
    plat::UniqueKey key;
    ASSERT_EQ(createKey(plat::HKEY_LOCAL_MACHINE, u"Software\\Brantomel\\KDX", key), 0);
    // ReadDisableButtons keeps only bits 0x8000 and 0x4000. Reading the raw DWORD from the 32-bit
    // view shows the registry still holds the full value, so the mask is applied when reading.
    for (const auto& [value, expected] :
         {std::pair<DWORD, DWORD>{0x8000, 0x8000}, {0x4000, 0x4000}, {0x30007, 0}, {0xFFFFFFFF, 0xC000}}) {
        ASSERT_EQ(setDword(key.get(), u"DisableButtons", value), 0);
        EXPECT_EQ(ReadDisableButtons(u"KDX"), expected) << value;
        EXPECT_EQ(ReadMachineDword(u"Software\\Brantomel\\KDX", u"DisableButtons", plat::KEY_WOW64_32KEY),
                  value);
    }
    EXPECT_EQ(ReadDisableButtons(u"KDY"), 0u);
}

}  // namespace
