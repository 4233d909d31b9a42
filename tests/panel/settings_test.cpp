// The pages against their stores: the driver options in HWProps.ini and the presets folder, the device
// and application pages in the device settings file and the registry, and the settings-changed event the
// service waits on.
#include <QDir>
#include <filesystem>
#include <fstream>
#include <set>
#include "panel/device_key.h"
#include "panel/rj_scanner_qt_module.h"
#include "panel/system_version.h"
#include "panel/user_rights.h"
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/files/private_profile.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/wait.h"
#include "support/device_settings_file.h"
#include "support/registry_key.h"
#include "tests/panel/panel_fixture.h"
#include "tests/testing/capture_logger.h"
#include "tests/testing/child_process.h"

namespace {

using kdx::testing::FakeHal;

// The same clsid as HAL_CLSID in device key 0000, which the constructor writes, and as the guid
// that page() gives each module.
constexpr char16_t kClsid[] = u"{A1B2C3D4-0000-0000-0000-00000000000A}";
// The drivers page's options live in the [TWAIN] section of this file, read and written through
// the private-profile functions.
constexpr char16_t kHwProps[] = u"C:\\Program Files (x86)\\Brantomel\\KDX\\HWProps.ini";
// The event that the application page sets after it applies, and that the child waiter opens by
// this name.
constexpr char16_t kEvent[] = u"Global\\Telqa OrvandelZRNUserSettingsChanged";

// Twelve integer keys; the key at index i belongs to the checkbox at kBoxes[i], and the tests rely
// on this pairing.
constexpr const char16_t* kIntKeys[] = {u"EMULATE_WIA_1_0",          u"DEFAULT_WIA_UI",
                                        u"TWAIN_AutoXfer",           u"TWAIN_AutoClose",
                                        u"TWAIN_ForceUILess",        u"TWAIN_ProfileOverrides",
                                        u"TWAIN_EndUserCompression", u"TWAIN_RememberCompression",
                                        u"TWAIN_FailOpenNotPresent", u"TWAIN_Topmost",
                                        u"TWAIN_Seq_Unsupport",      u"DriversSettingsLock"};

// The box of each key of kIntKeys, in the same order.
constexpr const char* kBoxes[] = {"m_chkDriversWIA1",
                                  "m_chkDriversDefaultWIAUI",
                                  "m_chkDriversTWAINAutoXfer",
                                  "m_chkDriversTWAINAutoClose",
                                  "m_chkDriversTWAINForceUILess",
                                  "m_chkDriversTWAINProfileOverrides",
                                  "m_chkDriversTWAINEndUserCompression",
                                  "m_chkDriversTWAINRememberCompression",
                                  "m_chkDriversTWAINFailOpenNotPresent",
                                  "m_chkDriversTWAINTopmost",
                                  "m_chkDriversTWAINUnsupportedErr",
                                  "m_chkDriversLock"};

// The smallest preset the panel accepts: DocumentSource, then an ImageSource item, then a Stream
// item. A file without this chain, or with another item name in the ImageSource place, is not a
// valid preset.
constexpr char kValidPreset[] =
    "<Scanner><DocumentSources><List><Item Name=\"DocumentSource\"><ImageSources><List>"
    "<Item Name=\"ImageSource\"><Streams><List><Item Name=\"Stream\"/></List></Streams></Item>"
    "</List></ImageSources></Item></List></DocumentSources></Scanner>";

// Its address is passed to every module that page() makes; its value is not checked here.
int g_user = 0;
int g_notices = 0;
// Counts the change notices a module reports through the callback that page() passes; the fixture
// resets the count to 0.
void CountNotice(void*, int) {
    ++g_notices;
}

// A child that holds the settings-changed event, says "ready", and exits 0 once it is set (1 after 30 s).
int WaitForSettingsChanged(const std::vector<std::string>&) {
    // An auto-reset event that is not yet set. Creating it before "ready" means the name exists
    // before the parent applies.
    const plat::UniqueHandle event(plat::CreateEventW(nullptr, FALSE, FALSE, kEvent));
    if (!event) return 2;
    // The parent waits for this line before it calls ApplyChanges, so the set cannot come before
    // the wait.
    kdx::testing::tellParent("ready");
    // 0 when the panel set the event, 1 when 30000 ms passed without it.
    return plat::WaitForSingleObject(event.get(), 30000) == plat::WAIT_OBJECT_0 ? 0 : 1;
}
// Registered during static initialisation, so a child process started under this name runs
// WaitForSettingsChanged.
const bool kWaiterRegistered =
    kdx::testing::registerChild("settings-changed-waiter", &WaitForSettingsChanged);

class Settings : public kdx::testing::PanelTest {
  protected:
    // Each test starts with device key 0000, friendly name "... #2", the HWProps folder, and fake
    // HAL answers. Entry 6 gives the capability document and entry 4 a minimal document.
    Settings() {
        g_notices = 0;
        writeDeviceKey(u"0000", kClsid, u"Telqa Orvandel #2", u"KDX");
        std::filesystem::create_directories(prefix_.driveC() / "Program Files (x86)/Brantomel/KDX");
        hal_.answers[6] = {plat::S_OK, deviceDescription()};
        hal_.answers[4] = {plat::S_OK, u"<ZRNScanner/>"};
    }
    // 0 leaves the system version no longer set by the test, so later tests get the real one.
    ~Settings() override { SetSystemMajorVersionForTesting(0); }

    // A page of `type` made as the page host makes it: the device key, the HAL, then the loads.
    std::unique_ptr<RJScannerQTModule> page(int type, plat::IZRNHAL* hal) {
        // The type picks the page: 0 is the device page (ConfigForm), 1 the drivers page
        // (DriversForm), 2 the application page (AppsForm). The guid and HAL are set before
        // InitControls because the loads need them.
        auto module = std::make_unique<RJScannerQTModule>(nullptr, nullptr, &g_user, type, CountNotice);
        QString guid = QString::fromStdU16String(kClsid);
        module->setGuid(guid);
        module->setModule_Instance(hal);
        module->InitControls();
        return module;
    }
    // Presets live in the data home that the fixture points into the prefix.
    std::filesystem::path presets() const { return dataHome_ / "Brantomel/TWAIN/KDX"; }
    void writePreset(const std::string& name, const std::string& content) {
        std::filesystem::create_directories(presets());
        std::ofstream(presets() / name) << content;
    }
    static void setKey(const char16_t* key, const char16_t* value) {
        ASSERT_TRUE(plat::WritePrivateProfileStringW(u"TWAIN", key, value, kHwProps));
    }
    static std::u16string key(const char16_t* name) {
        // The read is cut to the buffer. A key missing from the file reads as "<missing>", so an
        // absent key can be told from an empty one.
        char16_t buffer[1100];
        const DWORD n = plat::GetPrivateProfileStringW(u"TWAIN", name, u"<missing>", buffer, 1100, kHwProps);
        return std::u16string(buffer, n);
    }
    static QStringList items(const RJScannerQTModule& m) {
        QStringList list;
        for (int i = 0; i < m.DriversForm().m_cbxDriversProfile->count(); ++i)
            list << m.DriversForm().m_cbxDriversProfile->itemText(i);
        return list;
    }
    // Finds the box by its object name, as listed in kBoxes.
    static QCheckBox* box(const RJScannerQTModule& m, const char* name) {
        return m.findChild<QCheckBox*>(name);
    }

    FakeHal hal_;
};

TEST_F(Settings, TheProfileListHoldsTheFixedItemsAndTheValidPresets) {
    struct Case {
        const char16_t* stored;  // null: no DriversProfile
        const char* selected;
    };
    // Worked mapping: no key and "@Last@used@" select Last used settings, "_" selects Default
    // settings, and a listed preset selects itself. LastUsedX.xml and Broken.xml are not listed,
    // so their names fall back to Last used settings. The null case must come first, because
    // setKey leaves DriversProfile in the file for the cases after it.
    const Case kCases[] = {{nullptr, "Last used settings"},        {u"_", "Default settings"},
                           {u"@Last@used@", "Last used settings"}, {u"Mine", "Mine"},
                           {u"NoExtension", "NoExtension"},        {u"LastUsedX", "Last used settings"},
                           {u"Broken", "Last used settings"}};
    writePreset("Mine.xml", kValidPreset);
    writePreset("Two.dots.xml", kValidPreset);
    writePreset("NoExtension", kValidPreset);
    writePreset("LastUsedX.xml", kValidPreset);
    writePreset("Broken.xml", "<Scanner><DocumentSources/></Scanner>");
    // Not listed either: a file that is not XML, a folder named like a preset, and a symbolic link
    // to a valid preset.
    writePreset("NotXml.xml", "not a document");
    std::filesystem::create_directories(presets() / "Folder.xml");
    std::filesystem::create_symlink(presets() / "Mine.xml", presets() / "Link.xml");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.selected);
        if (c.stored) setKey(u"DriversProfile", c.stored);
        auto module = page(1, &hal_);
        const QStringList list = items(*module);
        // Two fixed items plus the three listed presets: Mine, Two.dots (only the last extension
        // is cut) and NoExtension.
        ASSERT_EQ(list.size(), 5);
        EXPECT_EQ(list.mid(0, 2), (QStringList{"Default settings", "Last used settings"}));
        const QStringList presetItems = list.mid(2);
        // Compared as a set, because the presets come in directory order, which the next test
        // checks.
        EXPECT_EQ(std::set<QString>(presetItems.begin(), presetItems.end()),
                  (std::set<QString>{"Mine", "Two.dots", "NoExtension"}));
        EXPECT_EQ(module->DriversForm().m_cbxDriversProfile->currentText(), QString::fromUtf8(c.selected));
    }
}

TEST_F(Settings, PresetsAreListedInDirectoryOrder) {
    for (const char* name : {"b.xml", "a.xml", "c.xml", "e.xml", "d.xml"})
        writePreset(name, kValidPreset);
    QStringList expected{"Default settings", "Last used settings"};
    // The expected order is taken from the same directory walk, so the test does not depend on the
    // file system's order.
    for (const auto& entry : std::filesystem::directory_iterator(presets()))
        expected << QString::fromStdString(entry.path().stem().string());
    EXPECT_EQ(items(*page(1, &hal_)), expected);
}

TEST_F(Settings, TheLoadCreatesThePresetsFolder) {
    // Each test's data home is fresh, so the folder is absent until the page loads.
    ASSERT_FALSE(std::filesystem::exists(presets()));
    auto module = page(1, &hal_);
    EXPECT_EQ(module->PresetsFolder(), QString::fromStdString(presets().string()));
    EXPECT_TRUE(std::filesystem::is_directory(presets()));
    EXPECT_EQ(items(*module), (QStringList{"Default settings", "Last used settings"}));
}

TEST_F(Settings, ThePresetNodeIsTheOneAPresetHolds) {
    auto module = page(1, &hal_);
    const QString folder = module->PresetsFolder();
    writePreset("valid.xml", kValidPreset);
    writePreset("wrong-name.xml",
                "<Scanner><DocumentSources><List><Item Name=\"DocumentSource\"><ImageSources><List>"
                "<Item Name=\"Other\"><Streams><List><Item Name=\"Stream\"/></List></Streams></Item>"
                "</List></ImageSources></Item></List></DocumentSources></Scanner>");
    EXPECT_TRUE(module->IsValidPreset(folder + "/valid.xml"));
    // The document has the right chain but another name in the ImageSource place, so it is
    // refused; a missing file is refused too.
    EXPECT_FALSE(module->IsValidPreset(folder + "/wrong-name.xml"));
    EXPECT_FALSE(module->IsValidPreset(folder + "/missing.xml"));
}

TEST_F(Settings, TheAutoTransferBoxNeedsAMediaSensorOrACombinedDevice) {
    const std::u16string noSensor = u"<Scanner><Item Name=\"Sensor\" Type=\"Cover\"/></Scanner>";
    struct Case {
        const char* name;
        bool hasHal;
        std::u16string caps;
        bool combined;
        bool shown, enabled;
    };
    // A device with a combined device shows the box even without a sensor. Without a HAL the box
    // is shown but disabled. The combined case must stay last, because its CombineWith value stays
    // in the registry.
    const Case kCases[] = {
        {"media sensor", true, deviceDescription(), false, true, true},
        {"no sensor", true, noSensor, false, false, true},
        {"no HAL", false, {}, false, true, false},
        {"no sensor, combined", true, noSensor, true, true, true},  // last: the value stays
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.combined) {
            RegistryKey key;
            ASSERT_EQ(key.Create(plat::HKEY_LOCAL_MACHINE, std::u16string(kStillImageClassKey) + u"\\0000"),
                      0);
            ASSERT_EQ(key.SetString(u"CombineWith", u"Other Device"), 0);
        }
        hal_.answers[6] = {plat::S_OK, c.caps};
        auto module = page(1, c.hasHal ? &hal_ : nullptr);
        EXPECT_EQ(module->HasCombineWith(), c.combined);
        QCheckBox* autoXfer = module->DriversForm().m_chkDriversTWAINAutoXfer;
        EXPECT_EQ(!autoXfer->isHidden(), c.shown);
        EXPECT_EQ(autoXfer->isEnabled(), c.enabled);
    }
}

TEST_F(Settings, AnEmptyCombineWithCountsAsNone) {
    RegistryKey key;
    ASSERT_EQ(key.Create(plat::HKEY_LOCAL_MACHINE, std::u16string(kStillImageClassKey) + u"\\0000"), 0);
    ASSERT_EQ(key.SetString(u"CombineWith", u""), 0);
    // An empty CombineWith counts as no combined device.
    EXPECT_FALSE(page(1, &hal_)->HasCombineWith());
}

TEST_F(Settings, TheTwelveKeysSetTheirBoxesWithoutAQuestion) {
    for (std::size_t i = 0; i < std::size(kIntKeys); ++i) {
        SCOPED_TRACE(kBoxes[i]);
        for (const char16_t* k : kIntKeys)
            setKey(k, k == kIntKeys[i] ? u"7" : u"0");
        auto module = page(1, &hal_);
        for (std::size_t j = 0; j < std::size(kBoxes); ++j)
            EXPECT_EQ(box(*module, kBoxes[j])->isChecked(), i == j) << kBoxes[j];
    }
    // Loading values asks nothing; only a change by the user asks, as the next tests show.
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(Settings, TheEmulationBoxIsShownOnlyAboveMajorVersionFive) {
    for (DWORD major : {5u, 6u, 10u}) {
        SCOPED_TRACE(major);
        SetSystemMajorVersionForTesting(major);
        auto module = page(1, &hal_);
        // The WIA emulation box is hidden at major version 5 and shown at 6 and 10.
        EXPECT_EQ(module->DriversForm().m_chkDriversWIA1->isHidden(), major <= 5);
    }
}

TEST_F(Settings, TheDriverPageWritesEveryKeyAndTheProfile) {
    // Version 10 shows the emulation box, so all twelve boxes can be set.
    SetSystemMajorVersionForTesting(10);
    writePreset("Mine.xml", kValidPreset);
    auto module = page(1, &hal_);
    for (const char* name : kBoxes)
        box(*module, name)->setChecked(true);
    EXPECT_EQ(boxes_.size(), 1u);  // turning emulation on asked first
    boxes_.clear();
    QComboBox* profiles = module->DriversForm().m_cbxDriversProfile;
    struct Case {
        const char* item;
        const char16_t* stored;
    };
    const Case kCases[] = {
        {"Default settings", u"_"}, {"Last used settings", u"@Last@used@"}, {"Mine", u"Mine"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.item);
        profiles->setCurrentText(QString::fromUtf8(c.item));
        // ApplyChanges returns 1. Each checked box writes "1", and the profile item maps back to
        // its stored name, as in the list test.
        EXPECT_EQ(module->ApplyChanges(), 1);
        for (const char16_t* k : kIntKeys)
            EXPECT_EQ(key(k), u"1") << plat::toUtf8(k);
        EXPECT_EQ(key(u"DriversProfile"), c.stored);
    }
}

TEST_F(Settings, ChangingTheEmulationAboveVersionFiveAsksForAPowerCycle) {
    struct Case {
        DWORD major;
        const char16_t* stored;
        bool check;
        const char16_t* written;
        bool notice;
    };
    // Worked cases: at version 5 the stored value is written as "0" whatever the box says, and no
    // notice appears. At 6, a change from "0" to checked writes "1" and shows the power-cycle
    // notice. An unchanged value writes itself back with no notice.
    constexpr Case kCases[] = {
        {5, u"1", true, u"0", false}, {5, u"0", true, u"0", false}, {6, u"0", true, u"1", true},
        {6, u"1", false, u"0", true}, {6, u"1", true, u"1", false}, {10, u"0", false, u"0", false},
    };
    const kdx::testing::RecordingPrompter::Box powerCycle{"information", "Attention!",
                                                          "Power cycle the scanner and click OK."};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.major << " " << plat::toUtf8(c.stored) << " " << c.check);
        SetSystemMajorVersionForTesting(c.major);
        setKey(u"EMULATE_WIA_1_0", c.stored);
        auto module = page(1, &hal_);
        module->DriversForm().m_chkDriversWIA1->setChecked(c.check);
        // The question asked when the box is checked is cleared, so only what ApplyChanges shows
        // is compared.
        boxes_.clear();
        module->ApplyChanges();
        EXPECT_EQ(key(u"EMULATE_WIA_1_0"), c.written);
        EXPECT_EQ(boxes_,
                  c.notice ? std::vector{powerCycle} : std::vector<kdx::testing::RecordingPrompter::Box>{});
    }
}

TEST_F(Settings, AStandardUsersApplyWritesTheLoadedValuesBack) {
    SetSystemMajorVersionForTesting(10);
    // Standard user rights: the boxes are not the user's to change, and the apply writes what was
    // loaded.
    SetRightsForTesting(FixedRights{false, false});
    writePreset("Mine.xml", kValidPreset);
    for (std::size_t i = 0; i < std::size(kIntKeys); ++i)
        setKey(kIntKeys[i], i % 2 ? u"1" : u"0");
    setKey(u"DriversProfile", u"Mine");
    auto module = page(1, &hal_);
    EXPECT_TRUE(module->HasChanged());  // the load's change notices
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // A second apply writes again: the changed flag is never cleared.
        std::filesystem::remove(prefix_.driveC() / "Program Files (x86)/Brantomel/KDX/HWProps.ini");
        EXPECT_EQ(module->ApplyChanges(), 1);
        for (std::size_t i = 0; i < std::size(kIntKeys); ++i)
            EXPECT_EQ(key(kIntKeys[i]), i % 2 ? u"1" : u"0") << plat::toUtf8(kIntKeys[i]);
        EXPECT_EQ(key(u"DriversProfile"), u"Mine");
    }
    // A standard user's apply shows no box.
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(Settings, TheDevicePageStoresTheEjectSideAndTheFirmwareCheck) {
    RegistryKey updater;
    ASSERT_EQ(updater.Create(plat::HKEY_CURRENT_USER, u"Software\\Brantomel\\FWUpdater\\Telqa Orvandel"), 0);
    struct Case {
        bool eject, firmware;
        int storedEject;
        DWORD notAsking;
    };
    constexpr Case kCases[] = {{true, true, 1, 0}, {false, false, 0, 2}, {true, false, 1, 2}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.eject << c.firmware);
        // Reset before each case, so 0 or 2 afterwards comes from this apply.
        ASSERT_EQ(updater.SetDword(u"NotAsking", 1), 0);
        auto module = page(0, &hal_);
        module->ConfigForm().m_chkFW->setChecked(c.firmware);  // hidden on the page, but still applied
        module->ConfigForm().m_panelCfgChkEject->setChecked(!c.eject);
        // Toggled twice so that a change is recorded even when the final value equals the loaded
        // one.
        module->ConfigForm().m_panelCfgChkEject->setChecked(c.eject);
        EXPECT_EQ(module->ApplyChanges(), 1);
        // The device page stores the eject side in the device settings file named by the friendly
        // name, here with its " #2" suffix. 7 is the default returned only when the value is
        // absent.
        EXPECT_EQ(CDeviceSettingsFile(u"Telqa Orvandel #2").GetInt(u"EjectFFBack", 7), c.storedEject);
        DWORD value = 7;
        ASSERT_EQ(updater.GetDword(u"NotAsking", value), 0);
        // Worked mapping: a checked firmware box writes NotAsking 0, an unchecked one writes 2.
        EXPECT_EQ(value, c.notAsking);
    }
}

TEST_F(Settings, AnUnchangedPageWritesNothing) {
    auto module = page(0, nullptr);  // without a HAL nothing is loaded into the form
    ASSERT_FALSE(module->HasChanged());
    EXPECT_EQ(module->ApplyChanges(), 1);
    // The default 7 comes back, so EjectFFBack was not written; the updater key does not exist
    // either.
    EXPECT_EQ(CDeviceSettingsFile(u"Telqa Orvandel #2").GetInt(u"EjectFFBack", 7), 7);
    RegistryKey updater;
    EXPECT_NE(updater.Open(plat::HKEY_CURRENT_USER, u"Software\\Brantomel\\FWUpdater\\Telqa Orvandel",
                           plat::KEY_READ),
              0);
}

TEST_F(Settings, TheApplicationPageLoadsItsDefaultsAndCountsAsChanged) {
    auto module = page(2, &hal_);
    // With nothing stored, feed start is on with function 0, and the function list is enabled.
    EXPECT_TRUE(module->AppsForm().m_chkFeedstart->isChecked());
    EXPECT_EQ(module->AppsForm().m_cbxFeedstartFunc->currentIndex(), 0);
    EXPECT_TRUE(module->AppsForm().m_cbxFeedstartFunc->isEnabled());
    EXPECT_TRUE(module->HasChanged());
    const CDeviceSettingsFile settings(u"Telqa Orvandel");
    settings.SetInt(u"EnablePaperIn", 0);
    settings.SetInt(u"PaperInFuncNumber", 5);
    module = page(2, &hal_);
    EXPECT_FALSE(module->AppsForm().m_chkFeedstart->isChecked());
    // With feed start stored as 0 and function 5, the box loads unchecked, index 5 is selected,
    // and the list is disabled with the box.
    EXPECT_EQ(module->AppsForm().m_cbxFeedstartFunc->currentIndex(), 5);
    EXPECT_FALSE(module->AppsForm().m_cbxFeedstartFunc->isEnabled());
}

TEST_F(Settings, TheApplicationPageWakesTheServiceWaitingOnTheEvent) {
    auto module = page(2, &hal_);
    module->AppsForm().m_chkFeedstart->setChecked(false);
    module->AppsForm().m_cbxFeedstartFunc->setCurrentIndex(3);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // A new waiter each round shows that every apply sets the event, not just the first.
        kdx::testing::ChildProcess waiter("settings-changed-waiter", {});
        ASSERT_EQ(waiter.readLine(), "ready");
        // The waiter exits 0 only if the event was set within its 30000 ms.
        EXPECT_EQ(module->ApplyChanges(), 1);
        EXPECT_EQ(waiter.wait(), 0);
        const CDeviceSettingsFile settings(u"Telqa Orvandel");
        EXPECT_EQ(settings.GetInt(u"EnablePaperIn", 7), 0);
        EXPECT_EQ(settings.GetInt(u"PaperInFuncNumber", 7), 3);
    }
    // The panel keeps no handle: with nobody waiting, the name is gone.
    plat::SetLastError(0);
    // The last error was cleared first, so the checked value comes from this failed open.
    EXPECT_EQ(plat::OpenEventW(plat::SYNCHRONIZE, FALSE, kEvent), nullptr);
    EXPECT_EQ(plat::GetLastError(), 2u);
}

TEST_F(Settings, HWPropsReadsAndWritesTheModelsFile) {
    auto module = page(1, &hal_);
    // Integers are written as signed decimal text; the section is omitted here and the value is
    // found in [TWAIN].
    EXPECT_TRUE(module->SetHWPropsInt(u"Number", -12));
    EXPECT_EQ(key(u"Number"), u"-12");
    EXPECT_EQ(module->GetHWPropsInt(u"Number", 3, u"TWAIN"), -12);
    // A missing key gives the passed default.
    EXPECT_EQ(module->GetHWPropsInt(u"Missing", 3, u"TWAIN"), 3);
    EXPECT_TRUE(module->SetHWPropsString(u"Text", u"value", u"Other"));
    EXPECT_EQ(module->GetHWPropsString(u"Text", u"none", u"Other"), u"value");
    // Sections are kept apart: the key written to [Other] is not found in [TWAIN].
    EXPECT_EQ(module->GetHWPropsString(u"Text", u"none", u"TWAIN"), u"none");
    const std::u16string longText(1500, u'x');
    ASSERT_TRUE(module->SetHWPropsString(u"Long", longText, u"TWAIN"));
    // A 1500-character value is written in full, but the read gives back only its first 1023
    // characters.
    EXPECT_EQ(module->GetHWPropsString(u"Long", u"", u"TWAIN"), longText.substr(0, 1023));
}

TEST_F(Settings, AFailedWriteIsLogged) {
    kdx::testing::CapturingLogger logger;
    logger.setLevel(u"Scanner Driver UI", LOG_ERROR);
    auto module = page(1, &hal_);
    // Removing the folder makes the next write of HWProps.ini fail.
    std::filesystem::remove_all(prefix_.driveC() / "Program Files (x86)/Brantomel/KDX");
    logger.clear();
    EXPECT_FALSE(module->SetHWPropsInt(u"TWAIN_Topmost", 1));
    // The logged text holds the key and value, the section, the file's path and the last error
    // code.
    EXPECT_EQ(logger.texts(), std::vector<std::u16string>{u"Cannot write TWAIN_Topmost=1 into [TWAIN] of "
                                                          u"C:\\Program Files (x86)\\Brantomel\\KDX\\"
                                                          u"HWProps.ini, GetLastError=3"});
}

}  // namespace
