// The module's own answers: the device key it reads, the firmware updater's preference, the rights, the
// plug-in-mode panels and the help link.
#include <grp.h>
#include <unistd.h>
#include <QFontDatabase>
#include <QSpinBox>
#include "panel/device_key.h"
#include "panel/rj_scanner_qt_module.h"
#include "panel/user_rights.h"
#include "platform/base/utf.h"
#include "support/device_settings_file.h"
#include "support/registry_key.h"
#include "tests/panel/panel_fixture.h"
#include "tests/testing/capture_logger.h"

namespace {

using kdx::testing::FakeHal;
using kdx::testing::NotAHal;

class Module : public kdx::testing::PanelTest {};

// Only the second box gets a prefix, and it is two blanks per digit that its maximum lacks against
// the first box's maximum. For example 4320 against 60 is four digits against two, so two digits
// are missing and the prefix is four blanks. 2147483647 against 1 is nine missing digits, giving
// 18 blanks. A second box with the longer maximum (9 against 4320) gets no padding rather than a
// negative count.
TEST_F(Module, PadSpinBoxPrefixPadsByTheDifferenceInDigits) {
    struct Case {
        int maxA, maxB;
        int blanks;
    };
    constexpr Case kCases[] = {{99, 9, 2},   {4320, 60, 4},       {60, 60, 0},
                               {9, 4320, 0}, {2147483647, 1, 18}, {1000, 999, 2}};
    RJScannerQTModule module;
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.maxA << " " << c.maxB);
        QSpinBox a, b;
        a.setMaximum(c.maxA);
        b.setRange(0, c.maxB);
        module.PadSpinBoxPrefix(&a, &b);
        EXPECT_EQ(b.prefix(), QString(c.blanks, QLatin1Char(' ')));
        EXPECT_EQ(a.prefix(), QString());
    }
    QSpinBox b;
    // A null box on either side is ignored, and the other box keeps an empty prefix.
    module.PadSpinBoxPrefix(nullptr, &b);
    module.PadSpinBoxPrefix(&b, nullptr);
    EXPECT_EQ(b.prefix(), QString());
}

// Three device keys are written, and the first one has an empty CLSID. The lookup compares
// exactly: the lower-case spelling of the first CLSID finds nothing, and an empty guid does not
// match key 0000 even though that key's CLSID is empty too. With no match, the title is an empty
// name plus " Properties".
TEST_F(Module, SetGuidFindsTheFirstDeviceKeyWithThatClsidExactly) {
    writeDeviceKey(u"0000", u"", u"Other Scanner", u"OTHER");
    writeDeviceKey(u"0001", u"{A1B2C3D4-0000-0000-0000-00000000000A}", u"Telqa Orvandel #2", u"KDX");
    writeDeviceKey(u"0002", u"{A1B2C3D4-0000-0000-0000-00000000000B}", u"Telqa Orvandel", u"KDX2");
    struct Case {
        const char* clsid;
        const char16_t* key;
        const char16_t* friendlyName;
        const char16_t* model;
        const char* title;
    };
    const Case kCases[] = {
        {"{A1B2C3D4-0000-0000-0000-00000000000A}", u"0001", u"Telqa Orvandel #2", u"KDX",
         "Telqa Orvandel #2 Properties"},
        {"{A1B2C3D4-0000-0000-0000-00000000000B}", u"0002", u"Telqa Orvandel", u"KDX2",
         "Telqa Orvandel Properties"},
        {"{a1b2c3d4-0000-0000-0000-00000000000a}", nullptr, u"", u"", " Properties"},
        {"", nullptr, u"", u"", " Properties"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.clsid);
        RJScannerQTModule module;
        QString guid = QString::fromLatin1(c.clsid);
        module.setGuid(guid);
        // The found key is the still-image class key, a backslash and the subkey name, for example
        // kStillImageClassKey + "\\0001". With no match the key is empty.
        EXPECT_EQ(module.FindDeviceKey(),
                  c.key ? std::u16string(kStillImageClassKey) + u"\\" + c.key : std::u16string());
        EXPECT_EQ(module.FriendlyName(), c.friendlyName);
        EXPECT_EQ(module.HalModel(), c.model);
        // Without a model the folder keeps both separators around the missing part.
        EXPECT_EQ(module.ModelFolder(),
                  std::u16string(u"C:\\Program Files (x86)\\Brantomel\\") + c.model + u"\\");
        EXPECT_EQ(module.PageTitle(), QString::fromLatin1(c.title));
    }
}

// The instance suffix is cut together with the character in front of the '#'. So "Telqa Orvandel
// #2" loses " #2", and "AB#3" keeps only "A". When the cut would leave nothing, as with "A#1" or
// "#1", the name stays whole.
TEST_F(Module, TheDeviceNameDropsTheInstanceNumber) {
    struct Case {
        const char16_t* friendlyName;
        const char16_t* deviceName;
    };
    constexpr Case kCases[] = {
        {u"Telqa Orvandel #2", u"Telqa Orvandel"}, {u"AB#3", u"A"}, {u"#1", u"#1"}, {u"A#1", u"A#1"},
        {u"Telqa Orvandel", u"Telqa Orvandel"},    {u"", u""}};
    for (const Case& c : kCases)
        EXPECT_EQ(DeviceNameOf(c.friendlyName), c.deviceName);
}

// The registry path uses the device name "Telqa Orvandel", not the friendly name "Telqa Orvandel
// #2". A NotAsking value of 2 turns the firmware check off, and writing 1 turns it back on.
TEST_F(Module, NotAskingLivesInTheCurrentUsersKeyOfTheDevice) {
    writeDeviceKey(u"0000", u"{CLSID}", u"Telqa Orvandel #2", u"KDX");
    RJScannerQTModule module;
    QString guid = QStringLiteral("{CLSID}");
    module.setGuid(guid);
    EXPECT_TRUE(module.IsFirmwareCheckEnabled());
    module.setNotAsking(2);
    RegistryKey key;
    DWORD value = 0;
    ASSERT_EQ(
        key.Open(plat::HKEY_CURRENT_USER, u"Software\\Brantomel\\FWUpdater\\Telqa Orvandel", plat::KEY_READ),
        0);
    ASSERT_EQ(key.GetDword(u"NotAsking", value), 0);
    EXPECT_EQ(value, 2u);
    EXPECT_FALSE(module.IsFirmwareCheckEnabled());
    module.setNotAsking(1);
    EXPECT_TRUE(module.IsFirmwareCheckEnabled());
}

// No setGuid call is made, so the settings file section is opened with an empty name. The default
// 7 passed to GetInt shows that the value was really written: a missing value would read back as
// 7.
TEST_F(Module, ThePluginEjectBoxWritesAtOnceToTheDevicesSection) {
    RJScannerQTModule module;  // no device key: the section has no name
    module.ConfigForm().m_panelCfgChkEject->setChecked(true);
    EXPECT_EQ(CDeviceSettingsFile(u"").GetInt(u"EjectFFBack", 7), 1);
    module.ConfigForm().m_panelCfgChkEject->setChecked(false);
    EXPECT_EQ(CDeviceSettingsFile(u"").GetInt(u"EjectFFBack", 7), 0);
}

// NotAHal lacks the HAL interface, so Hal() stays null. Each button click then reports its own "No
// connection with device" error, which gives two entries for two clicks.
TEST_F(Module, AnObjectWithoutTheHalInterfaceLeavesTheModuleWithoutConnection) {
    RJScannerQTModule module;
    NotAHal other;
    module.setModule_Instance(&other);
    EXPECT_EQ(module.Hal(), nullptr);
    module.ConfigForm().m_btnScnrCfgTimeoutSet->click();
    module.ConfigForm().m_btnScnrCfgResetDevice->click();
    EXPECT_EQ(boxes_, (std::vector{Error("No connection with device"), Error("No connection with device")}));
}

// Each connect, and each notifyChanged, sends the same three calls to the HAL (6, 4, 6).
// Connecting the same HAL again adds no reference. Passing nullptr releases the HAL, and
// reconnecting before the module ends shows that its destructor also releases it.
TEST_F(Module, TheSameHalIsKeptButThePanelsRefresh) {
    FakeHal hal;
    {
        RJScannerQTModule module;
        module.setModule_Instance(&hal);
        EXPECT_EQ(hal.refs(), 1u);
        EXPECT_EQ(hal.codes(), (std::vector<LONG>{6, 4, 6}));
        module.setModule_Instance(&hal);
        EXPECT_EQ(hal.refs(), 1u);
        EXPECT_EQ(hal.codes(), (std::vector<LONG>{6, 4, 6, 6, 4, 6}));
        module.notifyChanged();
        EXPECT_EQ(hal.codes(), (std::vector<LONG>{6, 4, 6, 6, 4, 6, 6, 4, 6}));
        module.setModule_Instance(nullptr);
        EXPECT_EQ(hal.refs(), 0u);
        module.setModule_Instance(&hal);
    }
    EXPECT_EQ(hal.refs(), 0u);  // released by the module's end
}

// Only the link "panel_doc_scnr_help" is forwarded, as the topic "docset_scanner_panel" with the
// subtopic "Scanner_Help_CSH.htm". Any other link is logged instead. The logger is limited to
// errors and warnings, so the message must come at one of those levels to be captured.
TEST_F(Module, TheHelpLinkAsksForTheScannerTopicAndOtherLinksAreLogged) {
    kdx::testing::CapturingLogger logger;
    logger.setLevel(u"Scanner Driver UI", LOG_ERROR | LOG_WARNING);
    RJScannerQTModule module;
    std::vector<std::pair<QString, QString>> topics;
    QObject::connect(&module, &RJScannerQTModule::invokeGlobalHelpTopic,
                     [&](QString& topic, QString& subtopic) { topics.emplace_back(topic, subtopic); });
    emit module.DocForm().m_lnkScnrDocHelp->linkActivated(QStringLiteral("panel_doc_scnr_help"));
    emit module.DocForm().m_lnkScnrDocHelp->linkActivated(QStringLiteral("elsewhere"));
    EXPECT_EQ(topics, (std::vector<std::pair<QString, QString>>{
                          {QStringLiteral("docset_scanner_panel"), QStringLiteral("Scanner_Help_CSH.htm")}}));
    EXPECT_EQ(logger.texts(),
              std::vector<std::u16string>{u"There is no handler implemented for the link \"elsewhere\"."});
}

// Building the module adds the font without showing any message box.
TEST_F(Module, TheBrandFontIsAddedWithoutWarning) {
    RJScannerQTModule module;
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(QFontDatabase().families().contains(QStringLiteral("DejaVu Sans")));
}

// Clearing the rights override makes the module ask the system. The caller's own effective group
// counts as admin. A group that does not exist counts as admin only when the effective user is
// root. The registry value stays as written, so AdminGroupName afterwards returns the last group
// set in the loop.
TEST_F(Module, RightsFollowTheConfiguredAdminGroup) {
    SetRightsForTesting(std::nullopt);
    const group* own = ::getgrgid(::getegid());
    ASSERT_NE(own, nullptr);
    const bool root = ::geteuid() == 0;
    struct Case {
        std::u16string group;
        bool expected;
    };
    const Case cases[] = {{plat::toUtf16(own->gr_name), true}, {u"kdx-no-such-group", root}};
    RJScannerQTModule module;
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.group));
        RegistryKey key;
        ASSERT_EQ(key.Create(plat::HKEY_LOCAL_MACHINE, u"Software\\Brantomel\\KDX"), 0);
        ASSERT_EQ(key.SetString(u"AdminGroup", c.group), 0);
        EXPECT_EQ(module.IsUserAdmin(), c.expected);
        EXPECT_EQ(module.IsAdminGroupMember(), c.expected);
    }
    EXPECT_EQ(AdminGroupName(), "kdx-no-such-group");
}

// With no AdminGroup value written, the name falls back to "sudo".
TEST_F(Module, TheAdminGroupIsSudoUnlessConfigured) {
    EXPECT_EQ(AdminGroupName(), "sudo");
}

}  // namespace
