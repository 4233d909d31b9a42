// The device details form against a recording HAL: what the information and capability documents fill in,
// the documents the Set and Reset buttons send, the locked operations and their messages.
#include <QLocale>
#include <QSignalSpy>
#include <cstdint>
#include "panel/rj_scanner_qt_module.h"
#include "panel/user_rights.h"
#include "platform/base/format.h"
#include "platform/base/process_ids.h"
#include "platform/base/utf.h"
#include "support/device_settings_file.h"
#include "support/msxml6_store_stl.h"
#include "support/registry_key.h"
#include "tests/panel/panel_fixture.h"
#include "tests/testing/capture_logger.h"

namespace {

using kdx::testing::FakeHal;

// The sleep timeout's range element exactly as the description from deviceDescription holds it;
// Replaced looks for this text, so a change in that description's spelling fails the tests that
// use it.
constexpr char16_t kSleepRange[] =
    u"<Value Minimum=\"1\" Maximum=\"240\" Step=\"1\" Default=\"15\">15</Value>";
// The power-off range element of the same description; its minimum of 0 is the case the spin box
// shows as Never.
constexpr char16_t kOffRange[] = u"<Value Minimum=\"0\" Maximum=\"4320\" Step=\"1\" Default=\"0\">0</Value>";

// The information document answered for code 4. Every counter has a distinct value so each label's
// text shows which element filled it; power save 30 and power off 20 differ from the description's
// 15 and 0, and DefaultFirmwareVersion 1.12 differs from FirmwareVersion 1.10, which enables the
// firmware button.
const std::u16string kFullInfo =
    u"<ZRNScanner><SerialNumber>ab12cd34</SerialNumber><FirmwareVersion>1.10</FirmwareVersion>"
    u"<DriverVersion>1, 0, 0, 1</DriverVersion><DateOfFirstScan>2026 01 02</DateOfFirstScan>"
    u"<TWAINDSVersion>2, 1, 0, 7</TWAINDSVersion><PowerSaveTimeout>30</PowerSaveTimeout>"
    u"<PowerOffTimeout>20</PowerOffTimeout><PadScanCount>11</PadScanCount><RollerScanCount>12</"
    u"RollerScanCount>"
    u"<ClearRollerScanCount>13</ClearRollerScanCount><ADFSimplexCount>14</ADFSimplexCount>"
    u"<ADFDuplexCount>15</ADFDuplexCount><ADFMultifeedCount>16</ADFMultifeedCount><ADFJamCount>17</"
    u"ADFJamCount>"
    u"<FlatbedScanCount>18</FlatbedScanCount><DefaultFirmwareVersion>1.12</DefaultFirmwareVersion></"
    u"ZRNScanner>";

// Replaces only the first occurrence; a missing from fails the current test but returns the text
// unchanged so the rest of the test still runs.
std::u16string Replaced(std::u16string text, std::u16string_view from, std::u16string_view to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::u16string::npos);
    if (at != std::u16string::npos) text.replace(at, from.size(), to);
    return text;
}

QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// The integer text of `path` in an XML text, or "missing".
std::string ValueIn(const std::u16string& xml, const char16_t* path) {
    // Any failing step yields "missing", which never equals an expected number, so a node left out
    // of a sent document fails the comparison instead of matching an empty value.
    MSXML6StoreSTL store;
    std::u16string text;
    if (!store.ParseXML(xml.c_str()) || !store.SeekRootNode() || !store.GetString(path, text))
        return "missing";
    return QString::fromStdU16String(text).toStdString();
}

// Every test starts with the description answered for codes 6 and 7 and kFullInfo for code 4. hal_
// is a fixture member, so it outlives the modules the tests create in their bodies.
class Device : public kdx::testing::PanelTest {
  protected:
    Device() {
        description_ = deviceDescription();
        // answers maps a control code to the result and text the fake returns for it.
        hal_.answers[6] = {plat::S_OK, description_};
        hal_.answers[4] = {plat::S_OK, kFullInfo};
        hal_.answers[7] = {plat::S_OK, description_};
    }

    // A plug-in module given the HAL (which refreshes the form).
    std::unique_ptr<RJScannerQTModule> connected() {
        auto module = std::make_unique<RJScannerQTModule>();
        module->setModule_Instance(&hal_);
        // Attaching the HAL refreshes the form through several calls; clearing them lets a test
        // compare only the calls its own actions make.
        hal_.calls.clear();
        return module;
    }
    const Ui::RJScannerQTModuleConfigPanel& ui(const RJScannerQTModule& m) { return m.ConfigForm(); }

    std::u16string description_;
    FakeHal hal_;
};

TEST_F(Device, TheInformationDocumentFillsEveryLabel) {
    auto module = std::make_unique<RJScannerQTModule>();
    module->setModule_Instance(&hal_);
    // Attaching reads 6, then 4, then 6 again, in that order.
    EXPECT_EQ(hal_.codes(), (std::vector<LONG>{6, 4, 6}));
    const auto& f = ui(*module);
    // The serial number is shown upper-cased, ab12cd34 as AB12CD34; the other labels show their
    // element text unchanged.
    const std::pair<QLabel*, const char*> labels[] = {{f.m_lblScnrCfgSerNumVal, "AB12CD34"},
                                                      {f.m_lblScnrCfgFwVersionVal, "1.10"},
                                                      {f.m_lblScnrCfgDrvVersionVal, "1, 0, 0, 1"},
                                                      {f.m_lblScnrCfgAboutDofsVal, "2026 01 02"},
                                                      {f.m_lblScnrCfgTwainVersionVal, "2, 1, 0, 7"},
                                                      {f.m_lblScnrCfgPadCtVal, "11"},
                                                      {f.m_lblScnrCfgRollerCtVal, "12"},
                                                      {f.m_lblScnrCfgCleanedCtVal, "13"},
                                                      {f.m_lblScnrCfgScanHistorySimplexVal, "14"},
                                                      {f.m_lblScnrCfgScanHistoryDuplexVal, "15"},
                                                      {f.m_lblScnrCfgMultifeedCtVal, "16"},
                                                      {f.m_lblScnrCfgJamCtVal, "17"},
                                                      {f.m_lblScnrCfgScanHistoryFlatbedVal, "18"}};
    for (const auto& [label, text] : labels)
        EXPECT_EQ(label->text(), QString::fromLatin1(text)) << text;
    EXPECT_EQ(f.m_spnScnrCfgPwrSave->value(), 30);
    EXPECT_EQ(f.m_spnScnrCfgPwrOff->value(), 20);
    EXPECT_EQ(f.m_spnScnrCfgPwrSave->toolTip(),
              "Input the number of minutes you want the scanner to wait before it goes into sleep mode");
    EXPECT_EQ(f.m_btnScnrCfgOffTimeoutSet->toolTip(), "Save any changes in the power off field");
    EXPECT_TRUE(f.m_btnUpdateFirmware->isEnabled());  // an administrator, and the versions differ
    EXPECT_EQ(f.m_btnUpdateFirmware->toolTip(),
              "If the scanner's firmware version is out of date, click this button to update the scanner");
    // Succeeds again on a second read of the same document.
    EXPECT_TRUE(module->GetScannerInfo());
}

TEST_F(Device, MissingElementsLeaveTheFormAsItWas) {
    // Only the serial number is given; every other label keeps its placeholder of X characters.
    hal_.answers[4] = {plat::S_OK, u"<ZRNScanner><SerialNumber>x1</SerialNumber></ZRNScanner>"};
    auto module = connected();
    const auto& f = ui(*module);
    EXPECT_EQ(f.m_lblScnrCfgSerNumVal->text(), "X1");
    EXPECT_EQ(f.m_lblScnrCfgFwVersionVal->text(), "X.X");
    EXPECT_EQ(f.m_lblScnrCfgJamCtVal->text(), "X");
    EXPECT_EQ(f.m_lblScnrCfgPadCtVal->text(), "XXXX");
    // With no PowerSaveTimeout the sleep spin box is disabled and its buttons explain why; with no
    // PowerOffTimeout the power-off row is hidden, not just disabled.
    EXPECT_FALSE(f.m_spnScnrCfgPwrSave->isEnabled());
    EXPECT_EQ(f.m_spnScnrCfgPwrSave->toolTip(), "This value cannot be adjusted");
    EXPECT_EQ(f.m_btnScnrCfgTimeoutSet->toolTip(), "This value cannot be set");
    EXPECT_EQ(f.m_btnScnrCfgTimeoutReset->toolTip(), "This value cannot be reset");
    for (QWidget* w :
         std::initializer_list<QWidget*>{f.m_spnScnrCfgPwrOff, f.m_lblScnrCfgPwrOff,
                                         f.m_btnScnrCfgOffTimeoutSet, f.m_btnScnrCfgOffTimeoutReset})
        EXPECT_TRUE(w->isHidden());
}

TEST_F(Device, AFailedInformationReadChangesNothingButTheRightsAndTheEjectBox) {
    // Stored before attaching: the eject box is filled from the settings file, so it is checked
    // even though the information read fails.
    CDeviceSettingsFile(u"").SetInt(u"EjectFFBack", 1);
    SetRightsForTesting(FixedRights{false, false});
    // The information read fails; the spin boxes keep what the description set (sleep 15, power
    // off minimum 0 and value 0) and get no tooltips.
    hal_.answers[4] = {plat::E_FAIL, {}};
    auto module = connected();
    const auto& f = ui(*module);
    EXPECT_FALSE(module->GetScannerInfo());
    EXPECT_EQ(f.m_lblScnrCfgSerNumVal->text(), "XXXXXXXXXXXXXXXXXXXXXXX");
    EXPECT_EQ(f.m_spnScnrCfgPwrSave->value(), 15);
    EXPECT_EQ(std::make_pair(f.m_spnScnrCfgPwrOff->minimum(), f.m_spnScnrCfgPwrOff->value()),
              std::make_pair(0, 0));
    EXPECT_TRUE(f.m_spnScnrCfgPwrSave->toolTip().isEmpty());
    EXPECT_FALSE(f.m_btnScnrCfgPadCtReset->isEnabled());
    EXPECT_TRUE(f.m_panelCfgChkEject->isChecked());
    // A document that does not parse is handled like a failed read: false, and the labels
    // untouched.
    hal_.answers[4] = {plat::S_OK, u"<ZRNScanner"};  // does not parse: the same
    EXPECT_FALSE(module->GetScannerInfo());
    EXPECT_EQ(f.m_lblScnrCfgSerNumVal->text(), "XXXXXXXXXXXXXXXXXXXXXXX");
}

TEST_F(Device, TheSleepRangeComesFromTheCapabilities) {
    struct Case {
        const char16_t* range;  // replaces the description's sleep value; null removes SleepTimeout's range
        int minimum, maximum;
        const char* special;
    };
    // The range attributes set the spin box bounds: Minimum 0 is kept and shown as Never, absent
    // attributes fall back to 1 to 240, and with no SleepTimeout element the bounds are 1 to 60.
    // The value is 30 in each case because it comes from the information document.
    const Case cases[] = {
        {u"<Value Minimum=\"0\" Maximum=\"240\" Step=\"5\">15</Value>", 0, 240, "Never"},
        {u"<Value Minimum=\"1\" Maximum=\"120\">15</Value>", 1, 120, ""},
        {u"<Value>15</Value>", 1, 240, ""},
        {nullptr, 1, 60, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minimum);
        // Without a range both SleepTimeout tags are renamed, so the description still parses but
        // has no such element.
        hal_.answers[6].text = c.range ? Replaced(description_, kSleepRange, c.range)
                                       : Replaced(description_, u"<SleepTimeout>", u"<X>");
        if (!c.range) hal_.answers[6].text = Replaced(hal_.answers[6].text, u"</SleepTimeout>", u"</X>");
        auto module = connected();
        const QSpinBox* sleep = ui(*module).m_spnScnrCfgPwrSave;
        EXPECT_EQ(sleep->minimum(), c.minimum);
        EXPECT_EQ(sleep->maximum(), c.maximum);
        EXPECT_EQ(sleep->specialValueText(), QString::fromLatin1(c.special));
        EXPECT_EQ(sleep->value(), 30);
    }
}

TEST_F(Device, ThePowerOffRangeShowsNeverBelowFifteen) {
    struct Case {
        const char16_t* range;
        const char16_t* value;
        int minimum, shown;
        const char* text;
    };
    // Minimum 0 becomes 14, the Never position below 15; a higher minimum such as 5 becomes 15,
    // and a value of 7 is raised with it. The maximum is 4320 even where the attribute is absent,
    // and a value that is not a number shows as Never.
    const Case cases[] = {
        {u"<Value Minimum=\"0\" Maximum=\"4320\">0</Value>", u"0", 14, 14, "Never"},
        {u"<Value Minimum=\"5\" Maximum=\"4320\">0</Value>", u"7", 15, 15, "15 minute(s)"},
        {u"<Value Maximum=\"4320\">0</Value>", u"0", 14, 14, "Never"},
        {u"<Value Minimum=\"0\">0</Value>", u"60", 14, 60, "60 minute(s)"},
        {u"<Value Minimum=\"0\">0</Value>", u"soon", 14, 14, "Never"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.range));
        hal_.answers[6].text = Replaced(description_, kOffRange, c.range);
        // Puts the case's value in the information document, which fills the power-off spin box.
        hal_.answers[4].text = Replaced(kFullInfo, u"<PowerOffTimeout>20<",
                                        u"<PowerOffTimeout>" + std::u16string(c.value) + u"<");
        auto module = connected();
        QSpinBox* off = ui(*module).m_spnScnrCfgPwrOff;
        EXPECT_EQ(off->minimum(), c.minimum);
        EXPECT_EQ(off->maximum(), 4320);
        EXPECT_EQ(off->value(), c.shown);
        EXPECT_EQ(off->text(), QString::fromLatin1(c.text));
        EXPECT_TRUE(off->isEnabled());
        // One step up from Never (14) lands on 15, the first real number of minutes.
        off->stepUp();
        EXPECT_EQ(off->value(), c.shown + 1);
    }
}

TEST_F(Device, DisabledPowerOffShowsZeroInADisabledRow) {
    // DisablePowerOff set to 1 in the registry disables the power-off row instead of hiding it,
    // with the spin box pinned at 0.
    RegistryKey key;
    ASSERT_EQ(key.Create(plat::HKEY_LOCAL_MACHINE, u"software\\brantomel"), 0);
    ASSERT_EQ(key.SetDword(u"DisablePowerOff", 1), 0);
    auto module = connected();
    const auto& f = ui(*module);
    EXPECT_EQ(f.m_spnScnrCfgPwrOff->minimum(), 0);
    EXPECT_EQ(f.m_spnScnrCfgPwrOff->value(), 0);
    for (QWidget* w :
         std::initializer_list<QWidget*>{f.m_spnScnrCfgPwrOff, f.m_lblScnrCfgPwrOff,
                                         f.m_btnScnrCfgOffTimeoutSet, f.m_btnScnrCfgOffTimeoutReset})
        EXPECT_FALSE(w->isEnabled());
    EXPECT_EQ(f.m_spnScnrCfgPwrOff->toolTip(), "This value cannot be adjusted");
    EXPECT_EQ(f.m_btnScnrCfgOffTimeoutReset->toolTip(), "This value cannot be reset");
}

TEST_F(Device, TheFirmwareButtonIsForAnAdministratorWithAnotherVersion) {
    struct Case {
        bool admin;
        const char16_t* driverVersion;
        bool enabled;
    };
    // Enabled only for an administrator whose default firmware version is present and differs from
    // the scanner's 1.10.
    const Case cases[] = {
        {true, u"1.12", true}, {true, u"1.10", false}, {false, u"1.12", false}, {true, u"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.driverVersion));
        SetRightsForTesting(FixedRights{c.admin, c.admin});
        // Changes the DefaultFirmwareVersion element, the only one holding 1.12 in kFullInfo.
        hal_.answers[4].text = Replaced(kFullInfo, u">1.12<", u">" + std::u16string(c.driverVersion) + u"<");
        auto module = connected();
        EXPECT_EQ(ui(*module).m_btnUpdateFirmware->isEnabled(), c.enabled);
    }
}

TEST_F(Device, AStandardUserCannotResetCountersOrUpdateFirmware) {
    // Counter resets and firmware updating are disabled with an explanatory tooltip, while the
    // cleaned-roller reset stays enabled.
    SetRightsForTesting(FixedRights{false, true});
    auto module = connected();
    const auto& f = ui(*module);
    for (QPushButton* b :
         {f.m_btnScnrCfgPadCtReset, f.m_btnScnrCfgRollerCtReset, f.m_btnScnrCfgScanHistorySimplexReset,
          f.m_btnScnrCfgScanHistoryDuplexReset, f.m_btnScnrCfgMultifeedCtReset, f.m_btnScnrCfgJamCtReset,
          f.m_btnScnrCfgScanHistoryFlatbedReset}) {
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_FALSE(b->isEnabled());
        EXPECT_EQ(b->toolTip(), "You need administrative privileges to reset this counter");
    }
    EXPECT_FALSE(f.m_chkFW->isEnabled());
    EXPECT_EQ(f.m_chkFW->toolTip(), "You need administrative privileges to update scanner firmware");
    EXPECT_EQ(f.m_btnUpdateFirmware->toolTip(),
              "You need administrative privileges to update scanner firmware");
    EXPECT_FALSE(f.m_btnUpdateFirmware->isEnabled());
    EXPECT_TRUE(f.m_btnScnrCfgCleanedCtReset->isEnabled());
    EXPECT_EQ(f.m_btnScnrCfgCleanedCtReset->toolTip(),
              "Reset the scan count back to 0 after the rollers have been cleaned");
}

TEST_F(Device, SetSendsTheWholeDocumentWithTheOtherTimeAdjusted) {
    struct Case {
        bool sleepButton;
        int sleepNow, offNow;  // the current-settings document
        int spin;              // the value set in the button's spin box (14: "Never" for power off)
        std::string sleepSent, offSent;
    };
    // The set value is sent and the other adjusted so a non-zero power off is not below sleep:
    // sleep 30 with power off 20 sends 30 for both, with power off 0 or 40 keeps those. Power off
    // 20 with sleep 30 lowers sleep to 20, power off 14 (Never) sends 0, and power off 20 with
    // sleep 10 leaves sleep alone.
    const Case cases[] = {
        {true, 15, 20, 30, "30", "30"}, {true, 15, 0, 30, "30", "0"},  {true, 15, 40, 30, "30", "40"},
        {false, 30, 0, 20, "20", "20"}, {false, 30, 0, 14, "30", "0"}, {false, 10, 0, 20, "10", "20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.sleepButton << " " << c.sleepNow << " " << c.offNow << " " << c.spin);
        std::u16string current = Replaced(description_, kSleepRange,
                                          u"<Value Minimum=\"1\" Maximum=\"240\" Step=\"1\" Default=\"15\">" +
                                              Q(u"").toStdU16String() +
                                              QString::number(c.sleepNow).toStdU16String() + u"</Value>");
        current = Replaced(current, kOffRange,
                           u"<Value Minimum=\"0\" Maximum=\"4320\" Step=\"1\" Default=\"0\">" +
                               QString::number(c.offNow).toStdU16String() + u"</Value>");
        // Code 7's answer is the current-settings document that Set edits and sends back.
        hal_.answers[7].text = current;
        hal_.sentDocuments.clear();
        auto module = connected();
        QSignalSpy changed(module.get(), &RJScannerQTModule::moduleSettingsHaveChanged);
        const auto& f = ui(*module);
        (c.sleepButton ? f.m_spnScnrCfgPwrSave : f.m_spnScnrCfgPwrOff)->setValue(c.spin);
        (c.sleepButton ? f.m_btnScnrCfgTimeoutSet : f.m_btnScnrCfgOffTimeoutSet)->click();
        // Set reads the current settings (7), sends the edited document (8), then refreshes with 6
        // and 4.
        EXPECT_EQ(hal_.codes(), (std::vector<LONG>{7, 8, 6, 4}));
        ASSERT_EQ(hal_.sentDocuments.size(), 1u);
        EXPECT_EQ(ValueIn(hal_.sentDocuments[0], u"/.//HardwareSettings/SleepTimeout/Range/Value"),
                  c.sleepSent);
        EXPECT_EQ(ValueIn(hal_.sentDocuments[0], u"/.//HardwareSettings/OffTimeout/Range/Value"), c.offSent);
        EXPECT_EQ(changed.count(), 1);
        // No message box on success, and the Set button is enabled again afterwards.
        EXPECT_TRUE(boxes_.empty());
        EXPECT_TRUE(f.m_btnScnrCfgTimeoutSet->isEnabled());
    }
}

TEST_F(Device, SetOutcomesGiveTheirMessagesAndAlwaysTheChangedSignal) {
    struct Case {
        LONG failingCode;
        HRESULT result;
        const char16_t* text;
        std::vector<LONG> codes;
        const char* message;  // null: none
    };
    // A failure of the send (8) or of the read before it (7) gives one message: 170 the in-use
    // one; any other failure, an unparseable document or an empty settings element the
    // no-connection one. A failed read stops before any send.
    const Case cases[] = {
        {8, 170, u"", {7, 8}, "The scanner is in use by another application."},
        {8, plat::E_FAIL, u"", {7, 8}, "No connection with device"},
        {7, 170, u"", {7}, "The scanner is in use by another application."},
        {7, 12, u"", {7}, "No connection with device"},
        {7, plat::S_OK, u"<Settings", {7}, "No connection with device"},
        {7, plat::S_OK, u"<Settings/>", {7}, "No connection with device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.failingCode << " " << c.result);
        boxes_.clear();
        // Restores the answers a previous case changed.
        hal_.answers[7] = {plat::S_OK, description_};
        hal_.answers[8] = {};
        auto module = connected();
        hal_.answers[c.failingCode] = {c.result, c.text};
        QSignalSpy changed(module.get(), &RJScannerQTModule::moduleSettingsHaveChanged);
        ui(*module).m_btnScnrCfgTimeoutSet->click();
        EXPECT_EQ(hal_.codes(), c.codes);
        EXPECT_EQ(boxes_, std::vector{Error(c.message)});
        // The changed signal comes once whatever the outcome.
        EXPECT_EQ(changed.count(), 1);
    }
}

TEST_F(Device, ResetPutsTheDefaultInAndSetsItOrSaysThereIsNoConnection) {
    auto module = connected();
    const auto& f = ui(*module);
    QSignalSpy changed(module.get(), &RJScannerQTModule::moduleSettingsHaveChanged);
    f.m_btnScnrCfgTimeoutReset->click();
    // Reset reads the current settings for the default, then runs the Set path: 7 again, the send,
    // and the refresh.
    EXPECT_EQ(hal_.codes(), (std::vector<LONG>{7, 7, 8, 6, 4}));
    ASSERT_EQ(hal_.sentDocuments.size(), 1u);
    // The sleep range's Default attribute, 15, is what was sent.
    EXPECT_EQ(ValueIn(hal_.sentDocuments[0], u"//SleepTimeout/Range/Value"), "15");
    EXPECT_EQ(changed.count(), 2);  // the Set's and the Reset's

    hal_.calls.clear();
    // Drops the Default attribute of the power-off range, the first Value with Default 0 in the
    // description.
    hal_.answers[7].text = Replaced(description_, u"Step=\"1\" Default=\"0\">0<", u"Step=\"1\">0<");
    f.m_btnScnrCfgOffTimeoutReset->click();
    // Without a default, Reset stops after its read, reports no connection and still emits the
    // changed signal.
    EXPECT_EQ(hal_.codes(), std::vector<LONG>{7});
    EXPECT_EQ(boxes_, std::vector{Error("No connection with device")});
    EXPECT_EQ(changed.count(), 3);
    EXPECT_TRUE(f.m_btnScnrCfgOffTimeoutReset->isEnabled());
}

TEST_F(Device, SetSendsTheSpinBoxValueUnderANativeDigitLocale) {
    const QLocale previous;
    // This locale shows digits in its own script, so a value read back from the spin box's text
    // would not be the number 45.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    {
        auto module = connected();
        QSpinBox* off = ui(*module).m_spnScnrCfgPwrOff;
        off->setValue(45);
        ASSERT_NE(off->cleanText(), "45");  // shown in the locale's own digits
        ui(*module).m_btnScnrCfgOffTimeoutSet->click();
        ASSERT_EQ(hal_.sentDocuments.size(), 1u);
        // The document carries 45 in ASCII digits: the spin box's integer value is sent, not its
        // text.
        EXPECT_EQ(ValueIn(hal_.sentDocuments[0], u"/.//HardwareSettings/OffTimeout/Range/Value"), "45");
    }
    // Restored after the block so the module is destroyed under the test locale and later tests
    // get the previous default.
    QLocale::setDefault(previous);
}

TEST_F(Device, LockedOperationsFollowTheLockCommandAndUnlockResults) {
    struct Op {
        const char* button;
        LONG code;
        const char16_t* text;
        plat::VARTYPE vt;
        ULONG value;
        bool lamp, resetDevice;
    };
    // Each button runs one command under the HAL lock: the lamp buttons send code 18 to
    // //Item[@ID='Lamp1'] with 0 or 1, the counter resets send 19 with 0 to their counter's path,
    // and the device reset sends 10 with no text and an empty variant.
    const Op ops[] = {
        {"m_btnScnrCfgSleep", 18, u"//Item[@ID='Lamp1']", plat::VT_UI4, 0, true, false},
        {"m_btnScnrCfgWake", 18, u"//Item[@ID='Lamp1']", plat::VT_UI4, 1, true, false},
        {"m_btnScnrCfgCleanedCtReset", 19, u"/ZRNScanner/ClearRollerScanCount", plat::VT_UI4, 0, false,
         false},
        {"m_btnScnrCfgPadCtReset", 19, u"/ZRNScanner/PadScanCount", plat::VT_UI4, 0, false, false},
        {"m_btnScnrCfgResetDevice", 10, u"", plat::VT_EMPTY, 0, false, true},
    };
    const HRESULT locks[] = {plat::S_OK, 170, plat::E_FAIL};
    const HRESULT commands[] = {plat::S_OK, plat::E_FAIL, 12};
    const HRESULT unlocks[] = {plat::S_OK, plat::E_FAIL};
    const char* const noConnection = "No connection with device";
    // Every button runs against 3 lock results, 3 command results and 2 unlock results, 90 runs in
    // all.
    for (const Op& op : ops)
        for (HRESULT lock : locks)
            for (HRESULT command : commands)
                for (HRESULT unlock : unlocks) {
                    SCOPED_TRACE(testing::Message() << op.button << " lock " << lock << " command " << command
                                                    << " unlock " << unlock);
                    auto module = connected();
                    boxes_.clear();
                    hal_.lockPids.clear();
                    hal_.unlocks = 0;
                    hal_.lockResult = lock;
                    hal_.unlockResult = unlock;
                    hal_.answers[op.code] = {command, {}};
                    QSignalSpy changed(module.get(), &RJScannerQTModule::moduleSettingsHaveChanged);
                    module->findChild<QPushButton*>(op.button)->click();

                    // Expected outcome from the rules: a lock answering 170 or E_FAIL gives its
                    // message and nothing else; once locked the command is sent, an E_FAIL command
                    // gives a message only for the lamp buttons, a failed unlock gives one, and a
                    // good unlock after a non-lamp button refreshes with 6 and 4. For example
                    // PadCtReset with lock and unlock good and command 12 expects no box and codes
                    // 19, 6, 4.
                    std::vector<kdx::testing::RecordingPrompter::Box> expected;
                    std::vector<LONG> codes;
                    const bool locked = lock == plat::S_OK;
                    if (lock == 170)
                        expected.push_back(Error("The scanner is in use by another application."));
                    if (lock == plat::E_FAIL) expected.push_back(Error(noConnection));
                    if (locked) {
                        codes.push_back(op.code);
                        if (op.lamp && command == plat::E_FAIL) expected.push_back(Error(noConnection));
                        if (unlock != plat::S_OK) expected.push_back(Error(noConnection));
                        if (unlock == plat::S_OK && !op.lamp) codes.insert(codes.end(), {6, 4});
                    }
                    EXPECT_EQ(boxes_, expected);
                    EXPECT_EQ(hal_.codes(), codes);
                    // The lock is tried once in every run, for this process with a timeout of
                    // 5000, and unlocked only when it was taken.
                    EXPECT_EQ(hal_.lockPids,
                              std::vector<LONG>{static_cast<LONG>(plat::GetCurrentProcessId())});
                    EXPECT_EQ(hal_.lockTimeouts.back(), 5000u);
                    EXPECT_EQ(hal_.unlocks, locked ? 1 : 0);
                    // The device reset emits the changed signal only after a taken lock and a good
                    // unlock; every other button emits it once in every run.
                    EXPECT_EQ(changed.count(), op.resetDevice ? (locked && unlock == plat::S_OK ? 1 : 0) : 1);
                    if (locked) {
                        // The first recorded call is the button's command, the refresh calls
                        // coming after it.
                        const FakeHal::Call& call = hal_.calls.front();
                        EXPECT_EQ(call.text, op.text);
                        // hasText tells an empty path from a given one: false only for the device
                        // reset.
                        EXPECT_EQ(call.hasText, *op.text != 0);
                        EXPECT_EQ(call.vt, op.vt);
                        EXPECT_EQ(call.value, op.value);
                    }
                }
}

// The description with carrier-sheet mode "On" as the current value.
std::u16string CarrierOn(std::u16string text) {
    // Searches from the CarrierSheetMode element so identical Off and On values of other
    // capabilities are not touched; Off keeps IsDefault.
    const std::size_t block = text.find(u"<CarrierSheetMode>");
    EXPECT_NE(block, std::u16string::npos);
    const std::u16string_view off = u"<Value IsCurrent=\"true\" IsDefault=\"true\">Off</Value>";
    const std::u16string_view on = u"<Value>On</Value>";
    text.replace(text.find(off, block), off.size(), u"<Value IsDefault=\"true\">Off</Value>");
    text.replace(text.find(on, block), on.size(), u"<Value IsCurrent=\"true\">On</Value>");
    return text;
}

TEST_F(Device, TheCarrierBoxFollowsTheCurrentCapabilityWithoutSignals) {
    hal_.answers[6].text = CarrierOn(description_);
    auto module = connected();
    // Collects every moduleSetCapability emitted from here on.
    std::vector<std::tuple<QObject*, int, DWORD, QString, QString>> capabilities;
    QObject::connect(module.get(), &RJScannerQTModule::moduleSetCapability,
                     [&](QObject* m, int capability, DWORD value, QString path, QString text) {
                         capabilities.emplace_back(m, capability, value, path, text);
                     });
    QCheckBox* carrier = module->DocForm().m_chkScnrDocCarrier;
    EXPECT_TRUE(carrier->isChecked());
    hal_.answers[6].text = description_;
    // Re-reads the description; the box must follow it both ways.
    module->UpdateDocSettings();
    EXPECT_FALSE(carrier->isChecked());
    hal_.answers[6].text = CarrierOn(description_);
    module->UpdateDocSettings();
    EXPECT_TRUE(carrier->isChecked());
    // Detaching the HAL unchecks the box.
    module->setModule_Instance(nullptr);
    EXPECT_FALSE(carrier->isChecked());
    // None of these programmatic updates emitted moduleSetCapability.
    EXPECT_TRUE(capabilities.empty());

    // A user's check emits exactly one signal, capability 0x80A0 with value 2 and empty texts.
    carrier->setChecked(true);
    EXPECT_EQ(capabilities, (std::vector<std::tuple<QObject*, int, DWORD, QString, QString>>{
                                {module.get(), 0x80A0, 2u, QString(), QString()}}));
}

TEST_F(Device, SetEnumCapabilityMarksTheValuesAndSendsTheDocument) {
    auto module = connected();
    QSignalSpy changed(module.get(), &RJScannerQTModule::moduleSettingsHaveChanged);
    // Each listed value is marked IsCurrent true or false and the whole description sent once.
    EXPECT_EQ(module->SetEnumCapability(QStringLiteral("/.//CarrierSheetMode"),
                                        {{QStringLiteral("On"), true}, {QStringLiteral("Off"), false}}, true),
              plat::S_OK);
    ASSERT_EQ(hal_.sentDocuments.size(), 1u);
    EXPECT_EQ(ValueIn(hal_.sentDocuments[0], u"/.//CarrierSheetMode/Enum/Value[@IsCurrent='true']"), "On");
    EXPECT_EQ(ValueIn(hal_.sentDocuments[0], u"/.//CarrierSheetMode/Enum/Value[@IsCurrent='false']"), "Off");
    EXPECT_EQ(changed.count(), 1);

    hal_.calls.clear();
    // A value the capability does not list fails with E_FAIL after only the read (6), and nothing
    // is sent.
    EXPECT_EQ(module->SetEnumCapability(QStringLiteral("/.//CarrierSheetMode"),
                                        {{QStringLiteral("Maybe"), true}}, true),
              plat::E_FAIL);
    EXPECT_EQ(hal_.codes(), std::vector<LONG>{6});
    // A failing read's result is returned as it is; neither failure emits the changed signal.
    hal_.answers[6].result = plat::E_ACCESSDENIED;
    EXPECT_EQ(module->SetEnumCapability(QStringLiteral("/.//CarrierSheetMode"),
                                        {{QStringLiteral("On"), true}}, true),
              plat::E_ACCESSDENIED);
    EXPECT_EQ(hal_.sentDocuments.size(), 1u);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(Device, SendHALControlLogsFailuresAndOrphanedOutput) {
    kdx::testing::CapturingLogger logger;
    // Only errors and warnings are captured, so the entry and exit traces stay out of the
    // comparison.
    logger.setLevel(u"Scanner Driver UI", LOG_ERROR | LOG_WARNING);
    RJScannerQTModule module;
    // No HAL attached yet: E_NOINTERFACE without a call.
    EXPECT_EQ(module.SendHALControl(4, nullptr, nullptr, nullptr, nullptr), plat::E_NOINTERFACE);
    module.setModule_Instance(&hal_);
    logger.clear();
    hal_.calls.clear();
    hal_.answers[4] = {plat::E_FAIL, {}};
    hal_.answers[6] = {170, u"<x/>"};
    hal_.answers[7] = {12, {}};
    // E_FAIL is logged with its code and description; 170 with output text and a null output
    // pointer logs the text as orphaned; 170 and 12 log no failure line.
    EXPECT_EQ(module.SendHALControl(4, nullptr, nullptr, nullptr, nullptr), plat::E_FAIL);
    EXPECT_EQ(module.SendHALControl(6, nullptr, nullptr, nullptr, nullptr), 170);
    EXPECT_EQ(module.SendHALControl(7, nullptr, nullptr, nullptr, nullptr), 12);
    EXPECT_EQ(logger.texts(),
              (std::vector<std::u16string>{
                  u"SendHALControl Exception caught. Error = 0x80004005, Description: The operation failed.",
                  u"SendHALControl losing orphaned XML output: <x/>"}));
    EXPECT_EQ(hal_.codes(), (std::vector<LONG>{4, 6, 7}));  // the fake refuses null pointers: none came
}

}  // namespace

namespace {

// Low 32 bits of a pointer as eight hex digits, the form the traces use.
std::u16string Bits(const void* pointer) {
    return plat::FormatW(u"0x%08X", static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(pointer)));
}

TEST_F(Device, SendHALControlTracesItsArgumentsAndTheTextItGot) {
    auto module = connected();
    kdx::testing::CapturingLogger logger;
    logger.setLevel(u"Scanner Driver UI", LOG_INFORMATION);
    logger.setLevel(u"Scanner Driver UI.Data", LOG_INFORMATION);
    hal_.answers[6] = {plat::S_OK, u"<x/>"};
    const plat::Bstr in(u"<In/>");
    plat::Bstr out;
    // The address of the output slot, which the argument trace prints.
    BSTR* outPointer = out.out();
    ASSERT_EQ(module->SendHALControl(6, in.get(), outPointer, nullptr, nullptr), plat::S_OK);
    EXPECT_EQ(out.view(), u"<x/>");
    // Four lines: entry, the arguments, the output pointer written, and the exit with the result.
    EXPECT_EQ(logger.texts(),
              (std::vector<std::u16string>{
                  u"SendHALControl Entered.",
                  u"SendHALControl: lControlCode = [0x00000006], strXMLIn=<In/>, pstrXMLOut=[" +
                      Bits(outPointer) + u"], pvBufIn=[0x00000000], pvBufOut=[0x00000000]",
                  u"SendHALControl: *pstrXMLOut=[" + Bits(out.get()) + u"]",
                  u"SendHALControl Exited: (0x00000000)"}));
    logger.clear();
    // setNotAsking traces its entry, its value and its exit.
    module->setNotAsking(2);
    EXPECT_EQ(logger.texts(), (std::vector<std::u16string>{u"zrnfwupdater::setNotAsking Entered.",
                                                           u"zrnfwupdater::setNotAsking: Value: 2",
                                                           u"zrnfwupdater::setNotAsking Exited."}));
    logger.clear();
    module->SendHALControl(4, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(logger.texts().size(), 4u);
    // The argument line shows a null input as NULL and null pointers as 0x00000000.
    EXPECT_EQ(logger.texts()[1],
              u"SendHALControl: lControlCode = [0x00000004], strXMLIn=NULL, pstrXMLOut=[0x00000000], "
              u"pvBufIn=[0x00000000], pvBufOut=[0x00000000]");
}

TEST_F(Device, ThePaperweightSlotSetsTheCapabilityAndRefreshesTheCarrierBox) {
    hal_.answers[6].text =
        Replaced(description_, u"<CarrierSheetMode>",
                 u"<Paperweight><Enum><Value IsCurrent=\"true\">Off</Value><Value>On</Value></Enum>"
                 u"</Paperweight><CarrierSheetMode>");
    auto module = connected();
    // The slot is called by name through the meta-object system, as a toggled checkbox would call
    // it.
    ASSERT_TRUE(
        QMetaObject::invokeMethod(module.get(), "on_m_chkScnrDocPaperweight_toggled", Q_ARG(bool, true)));
    // Reads the description (6), sends it with Paperweight set (8), then reads it again to refresh
    // the carrier box.
    EXPECT_EQ(hal_.codes(), (std::vector<LONG>{6, 8, 6}));
    ASSERT_EQ(hal_.sentDocuments.size(), 1u);
    EXPECT_EQ(ValueIn(hal_.sentDocuments[0], u"/.//Paperweight/Enum/Value[@IsCurrent='true']"), "On");
}

}  // namespace
