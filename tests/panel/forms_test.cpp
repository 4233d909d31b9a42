// The four forms as the pages show them: every named widget with its kind, text and tool tip, the tab
// orders, the sizes, and what each page type hides, fills and asks.
#include <QCoreApplication>
#include <QTranslator>
#include <set>
#include <string>
#include <vector>
#include "panel/ccmb_box.h"
#include "panel/rj_scanner_qt_module.h"
#include "panel/user_rights.h"
#include "tests/panel/panel_fixture.h"

namespace {

// Shared by the eject check box and its label; both rows of kWidgets expect this same text as
// their tool tip.
constexpr char kEjectTip[] =
    "When selected, front-fed pages will exit from the back of the scanner. When unselected, front-fed paper "
    "will exit from the front of the scanner.";

// The values index the `roots` array in EveryWidgetHasItsKindTextAndToolTip, so the order must
// stay Config, Doc, Drivers, Apps to match it.
enum Form { Config, Doc, Drivers, Apps };

// One expected widget: looked up by object name under the root for `form`, checked to inherit the
// Qt class `kind`, and compared on text and tool tip, where an empty tool tip means none is set.
struct WidgetRow {
    Form form;
    const char* name;
    const char* kind;
    const char* text;  // null: the widget has no text property
    const char* toolTip;
};

// The forms' data, as a device details page (type 0), the plug-in's document panel, a driver page for an
// administrator (type 1) and an application page (type 2) show them after construction.
const WidgetRow kWidgets[] = {
    {Config, "m_lblScnrCfgFwVersionHdr", "QLabel", "Firmware version:", ""},
    {Config, "m_lblScnrCfgFwVersionVal", "QLabel", "X.X", ""},
    {Config, "m_lblScnrCfgSerNumHdr", "QLabel", "Serial number:", ""},
    {Config, "m_lblScnrCfgSerNumVal", "QLabel", "XXXXXXXXXXXXXXXXXXXXXXX", ""},
    {Config, "m_lblScnrCfgDrvVersionHdr", "QLabel", "LLD version:", ""},
    {Config, "m_lblScnrCfgDrvVersionVal", "QLabel", "X, XXXX, X, XX", ""},
    {Config, "m_lblScnrCfgTwainVersionHdr", "QLabel", "Driver version:", ""},
    {Config, "m_lblScnrCfgTwainVersionVal", "QLabel", "X, X, X, XXXX", ""},
    {Config, "m_lblScnrCfgAboutDofsHdr", "QLabel", "First scan on:", ""},
    {Config, "m_lblScnrCfgAboutDofsVal", "QLabel", "XXXX XX XX", ""},
    {Config, "m_seprScnrCfg", "QFrame", nullptr, ""},
    {Config, "m_lblScnrCfgAdfCtHdr", "QLabel", "Total number of pages scanned:", ""},
    {Config, "m_lblScnrCfgScanHistoryFlatbedHdr", "QLabel", "From flatbed:", ""},
    {Config, "m_lblScnrCfgScanHistoryFlatbedVal", "QLabel", "XXXX", ""},
    {Config, "m_btnScnrCfgScanHistoryFlatbedReset", "QPushButton", "", ""},
    {Config, "m_lblScnrCfgScanHistorySimplexHdr", "QLabel", "From ADF (simplex):", ""},
    {Config, "m_lblScnrCfgScanHistorySimplexVal", "QLabel", "XXXX", ""},
    {Config, "m_btnScnrCfgScanHistorySimplexReset", "QPushButton", "", ""},
    {Config, "m_lblScnrCfgScanHistoryDuplexHdr", "QLabel", "From ADF (duplex):", ""},
    {Config, "m_lblScnrCfgScanHistoryDuplexVal", "QLabel", "X", ""},
    {Config, "m_btnScnrCfgScanHistoryDuplexReset", "QPushButton", "", ""},
    {Config, "m_lblScnrCfgPadCtHdr", "QLabel", "Pad scan:", ""},
    {Config, "m_lblScnrCfgPadCtVal", "QLabel", "XXXX", ""},
    {Config, "m_btnScnrCfgPadCtReset", "QPushButton", "", ""},
    {Config, "m_lblScnrCfgRollerHistory", "QLabel", "Scans since rollers were last:", ""},
    {Config, "m_lblScnrCfgCleanedCtHdr", "QLabel", "Cleaned:", ""},
    {Config, "m_lblScnrCfgCleanedCtVal", "QLabel", "X", ""},
    {Config, "m_btnScnrCfgCleanedCtReset", "QPushButton", "", ""},
    {Config, "m_lblScnrCfgRollerCtHdr", "QLabel", "Replaced:", ""},
    {Config, "m_lblScnrCfgRollerCtVal", "QLabel", "X", ""},
    {Config, "m_btnScnrCfgRollerCtReset", "QPushButton", "", ""},
    {Config, "m_lblScnrCfgMultifeedCtHdr", "QLabel", "Multifeed:", ""},
    {Config, "m_lblScnrCfgMultifeedCtVal", "QLabel", "X", ""},
    {Config, "m_btnScnrCfgMultifeedCtReset", "QPushButton", "", ""},
    {Config, "m_lblScnrCfgJamCtHdr", "QLabel", "Jam:", ""},
    {Config, "m_lblScnrCfgJamCtVal", "QLabel", "X", ""},
    {Config, "m_btnScnrCfgJamCtReset", "QPushButton", "", ""},
    {Config, "m_chkFW", "QCheckBox", "Check for &firmware update", ""},
    {Config, "m_btnUpdateFirmware", "QPushButton", "Update", ""},
    {Config, "m_lblSettings", "QLabel", "Settings", ""},
    {Config, "m_seprSettings", "QFrame", nullptr, ""},
    {Config, "m_panelCfgChkEject", "QCheckBox", "", kEjectTip},
    {Config, "m_panelCfgLabelEject", "QLabel", "Exit from opposite side", kEjectTip},
    {Config, "m_lblPowerSettings", "QLabel", "Power settings", ""},
    {Config, "m_seprPowerSettings", "QFrame", nullptr, ""},
    {Config, "m_lblScnrCfgPwrSave", "QLabel", "&Sleep mode:", ""},
    {Config, "m_spnScnrCfgPwrSave", "QSpinBox", nullptr, ""},
    {Config, "m_btnScnrCfgTimeoutSet", "QPushButton", "", ""},
    {Config, "m_btnScnrCfgTimeoutReset", "QPushButton", "", ""},
    {Config, "m_lblScnrCfgPwrOff", "QLabel", "&Power off:", ""},
    {Config, "m_spnScnrCfgPwrOff", "QSpinBox", nullptr, ""},
    {Config, "m_btnScnrCfgOffTimeoutSet", "QPushButton", "", ""},
    {Config, "m_btnScnrCfgOffTimeoutReset", "QPushButton", "", ""},
    {Config, "m_btnScnrCfgSleep", "QPushButton", "Turn lamp o&ff", "Set scanner to low power now"},
    {Config, "m_btnScnrCfgWake", "QPushButton", "Turn lamp o&n", "Wake scanner from low power now"},
    {Config, "m_btnScnrCfgResetDevice", "QPushButton", "Reset device", ""},
    {Doc, "m_chkScnrDocCarrier", "QCheckBox", "Carrier sheet mode",
     "Process images with color correction tuned for documents scanned using a carrier sheet"},
    {Doc, "m_lnkScnrDocHelp", "QLabel", nullptr, ""},
    {Drivers, "m_lblGeneralSettings", "QLabel", "General", ""},
    {Drivers, "m_chkDriversLock", "QCheckBox", "Lock settings",
     "Select to prevent the interface options from being changed by a user."},
    {Drivers, "m_lblDriversProfile", "QLabel", "Default preset:", ""},
    {Drivers, "m_cbxDriversProfile", "QComboBox", nullptr,
     "Select a default preset for the TWAIN interface."},
    {Drivers, "m_lblTWAINSettings", "QLabel", "TWAIN driver", ""},
    {Drivers, "m_chkDriversTWAINAutoXfer", "QCheckBox", "Auto transfer",
     "Scanning and transfer starts when the scanner detects media."},
    {Drivers, "m_chkDriversTWAINAutoClose", "QCheckBox", "Auto close on transfer",
     "The interface closes automatically when scanning is complete."},
    {Drivers, "m_chkDriversTWAINForceUILess", "QCheckBox", "Force UI-less",
     "For use with applications that do not normally support UI-less mode."},
    {Drivers, "m_chkDriversTWAINProfileOverrides", "QCheckBox", "Preset overrides capabilities",
     "The default preset will override any changes made by the calling application."},
    {Drivers, "m_chkDriversTWAINFailOpenNotPresent", "QCheckBox", "Fail open if scanner not present",
     "Prevents the driver from opening if the scanner is not connected."},
    {Drivers, "m_chkDriversTWAINEndUserCompression", "QCheckBox", "Enable user compression",
     "Allows the user to specify the type of compression used."},
    {Drivers, "m_chkDriversTWAINRememberCompression", "QCheckBox", "Remember compression",
     "Compression settings will be saved and loaded from presets and last used settings."},
    {Drivers, "m_chkDriversTWAINUnsupportedErr", "QCheckBox", "Suppress TWCC_CAPSEQERROR",
     "Return default value if there is a TWCC_CAPSEQERROR error"},
    {Drivers, "m_chkDriversTWAINTopmost", "QCheckBox", "Make TWAIN topmost UI",
     "Always show the TWAIN interface in front of all other open windows. "},
    {Drivers, "m_lblWIASettings", "QLabel", "WIA driver", ""},
    {Drivers, "m_chkDriversDefaultWIAUI", "QCheckBox", "Use default WIA UI",
     "Use the Microsoft WIA interface instead of the scanner's custom interface."},
    {Drivers, "m_chkDriversWIA1", "QCheckBox", "Emulate WIA 1.0",
     "Select to display the scanner's custom interface in WIA 1.0 applications."},
    {Apps, "m_lblQZ4Settings", "QLabel", "Zentrova 4 Settings", ""},
    {Apps, "m_chkFeedstart", "QCheckBox", "", ""},
    {Apps, "m_lblFeedstart", "QLabel", "Turn on Feedstart\u2122 for front or rear-feed scanning",
     "Select this option to have the scanner automatically start scanning when an item is inserted in the "
     "front "
     "or rear of the scanner"},
    {Apps, "label", "QLabel", "Function:", ""},
    {Apps, "m_cbxFeedstartFunc", "QComboBox", nullptr,
     "The Zentrova function to be used for the scan. \"Current\" uses the function number displayed on the "
     "scanner."},
};

// The device page's expected focus order; FocusOrder starts its walk from the first entry, so that
// entry must name a widget on the page.
const std::vector<const char*> kConfigTabOrder = {"m_spnScnrCfgPwrSave",
                                                  "m_btnScnrCfgTimeoutSet",
                                                  "m_btnScnrCfgTimeoutReset",
                                                  "m_spnScnrCfgPwrOff",
                                                  "m_btnScnrCfgOffTimeoutSet",
                                                  "m_btnScnrCfgOffTimeoutReset",
                                                  "m_btnScnrCfgSleep",
                                                  "m_btnScnrCfgWake",
                                                  "m_btnScnrCfgResetDevice",
                                                  "m_btnScnrCfgPadCtReset",
                                                  "m_btnScnrCfgRollerCtReset",
                                                  "m_btnScnrCfgScanHistoryFlatbedReset",
                                                  "m_btnScnrCfgScanHistorySimplexReset",
                                                  "m_btnScnrCfgScanHistoryDuplexReset",
                                                  "m_btnScnrCfgMultifeedCtReset",
                                                  "m_btnScnrCfgJamCtReset",
                                                  "m_chkFW",
                                                  "m_btnUpdateFirmware"};
// The driver page's expected focus order, used the same way as kConfigTabOrder.
const std::vector<const char*> kDriversTabOrder = {"m_chkDriversLock",
                                                   "m_cbxDriversProfile",
                                                   "m_chkDriversTWAINAutoXfer",
                                                   "m_chkDriversTWAINAutoClose",
                                                   "m_chkDriversTWAINForceUILess",
                                                   "m_chkDriversTWAINProfileOverrides",
                                                   "m_chkDriversTWAINFailOpenNotPresent",
                                                   "m_chkDriversTWAINEndUserCompression",
                                                   "m_chkDriversTWAINRememberCompression",
                                                   "m_chkDriversTWAINUnsupportedErr",
                                                   "m_chkDriversTWAINTopmost",
                                                   "m_chkDriversDefaultWIAUI",
                                                   "m_chkDriversWIA1"};

// The sixteen config widgets a type 0 page hides; every other Config row of kWidgets must stay
// visible on that page.
const std::set<std::string> kHiddenOnDevicePage = {"m_btnScnrCfgScanHistorySimplexReset",
                                                   "m_btnScnrCfgScanHistoryDuplexReset",
                                                   "m_btnScnrCfgMultifeedCtReset",
                                                   "m_btnScnrCfgJamCtReset",
                                                   "m_btnScnrCfgScanHistoryFlatbedReset",
                                                   "m_btnUpdateFirmware",
                                                   "m_chkFW",
                                                   "m_btnScnrCfgWake",
                                                   "m_btnScnrCfgSleep",
                                                   "m_btnScnrCfgResetDevice",
                                                   "m_lblScnrCfgAboutDofsVal",
                                                   "m_lblScnrCfgAboutDofsHdr",
                                                   "m_lblScnrCfgScanHistoryFlatbedHdr",
                                                   "m_lblScnrCfgScanHistoryFlatbedVal",
                                                   "m_lblScnrCfgMultifeedCtHdr",
                                                   "m_lblScnrCfgMultifeedCtVal"};

// Every change notice the pages send, as (user pointer, changed flag); the Forms fixture clears it
// so each test starts with none.
std::vector<std::pair<void*, int>> g_notices;
// Passed to each page as its change callback, so tests can count and compare the notices.
void RecordNotice(void* user, int changed) {
    g_notices.emplace_back(user, changed);
}

// Only its address matters: pages get &g_user as their user pointer, and the notice checks expect
// that same address back.
int g_user = 0;

// A page whose stored emulation value a test sets, as the driver settings load does.
class DriverPage : public RJScannerQTModule {
  public:
    // Built as a type 1 page, so the driver form with the WIA emulation check box is present.
    DriverPage() : RJScannerQTModule(nullptr, nullptr, &g_user, 1, RecordNotice) {}
    // Sets the stored value and the check box together; TurningWiaEmulationOffAsksFirst expects no
    // prompt from this, so only a later change by the test counts.
    void loadEmulation(int value) {
        m_nEmulateWIA10 = value;
        m_driversUi.m_chkDriversWIA1->setChecked(value != 0);
    }
};

// The names of `expected`, in the order the focus chain visits them from the first.
std::vector<std::string> FocusOrder(QWidget* root, const std::vector<const char*>& expected) {
    // Only names in `expected` are collected, each once, in first-visit order; widgets outside the
    // list are walked past.
    const std::set<std::string> wanted(expected.begin(), expected.end());
    std::vector<std::string> seen;
    // `expected` must not be empty; if its first name is not found, start is null, the loop never
    // runs and the empty result fails the comparison.
    QWidget* start = root->findChild<QWidget*>(expected.front());
    QWidget* w = start;
    // The 500-step cap ends the walk if the chain never comes back to the start widget.
    for (int step = 0; w && step < 500; ++step) {
        const std::string name = w->objectName().toStdString();
        if (wanted.count(name) && std::find(seen.begin(), seen.end(), name) == seen.end())
            seen.push_back(name);
        w = w->nextInFocusChain();
        // Reaching the start again means the whole chain has been walked.
        if (w == start) break;
    }
    return seen;
}

class Forms : public kdx::testing::PanelTest {
  protected:
    // Clearing here keeps notices from one test out of the next, since g_notices is global.
    Forms() { g_notices.clear(); }
};

TEST_F(Forms, EveryWidgetHasItsKindTextAndToolTip) {
    RJScannerQTModule devicePage(nullptr, nullptr, &g_user, 0, RecordNotice);
    RJScannerQTModule plugin;
    RJScannerQTModule driverPage(nullptr, nullptr, &g_user, 1, RecordNotice);
    RJScannerQTModule appsPage(nullptr, nullptr, &g_user, 2, RecordNotice);
    // Indexed by WidgetRow::form, in the order of Form.
    QWidget* const roots[] = {&devicePage, &plugin, &driverPage, &appsPage};
    for (const WidgetRow& row : kWidgets) {
        SCOPED_TRACE(row.name);
        auto* w = roots[row.form]->findChild<QWidget*>(row.name);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->inherits(row.kind)) << w->metaObject()->className();
        // Rows with a null text skip this check, for frames, spin boxes and other widgets that
        // have no text property.
        if (row.text) {
            EXPECT_EQ(w->property("text").toString(), QString::fromUtf8(row.text));
        }
        EXPECT_EQ(w->toolTip(), QString::fromUtf8(row.toolTip));
    }
    // Building the four pages must send no change notice.
    EXPECT_TRUE(g_notices.empty());
}

TEST_F(Forms, TabOrdersFollowTheForms) {
    RJScannerQTModule devicePage(nullptr, nullptr, &g_user, 0, RecordNotice);
    RJScannerQTModule driverPage(nullptr, nullptr, &g_user, 1, RecordNotice);
    // Passing means each listed widget is reached in the listed order; unlisted widgets may sit
    // between them.
    EXPECT_EQ(FocusOrder(&devicePage, kConfigTabOrder),
              std::vector<std::string>(kConfigTabOrder.begin(), kConfigTabOrder.end()));
    EXPECT_EQ(FocusOrder(&driverPage, kDriversTabOrder),
              std::vector<std::string>(kDriversTabOrder.begin(), kDriversTabOrder.end()));
}

TEST_F(Forms, FormsHaveTheirSizesTitlesAndSpinBoxes) {
    // The forms are set up on plain widgets, without a page around them, so their sizes, titles
    // and spin box settings are the forms' own.
    QWidget config, doc, drivers, apps;
    Ui::RJScannerQTModuleConfigPanel configUi{};
    Ui::RJScannerQTModuleDocPanel docUi{};
    Ui::DriversConfig driversUi{};
    Ui::AppsConfig appsUi{};
    configUi.setupUi(&config);
    docUi.setupUi(&doc);
    driversUi.setupUi(&drivers);
    appsUi.setupUi(&apps);
    struct Case {
        QWidget* form;
        QSize size;
        QSize baseSize;
        const char* title;
        QRect layout;
    };
    const Case cases[] = {
        {&config, {514, 353}, {477, 270}, "Scanner Config Panel", {10, 10, 499, 333}},
        {&doc, {381, 133}, {477, 270}, "Scanner Doc Panel", {10, 10, 361, 111}},
        {&drivers, {307, 411}, {0, 0}, "Form", {}},
        {&apps, {431, 242}, {0, 0}, "ScannerQZConfig", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.form->size(), c.size);
        EXPECT_EQ(c.form->baseSize(), c.baseSize);
        EXPECT_EQ(c.form->windowTitle(), QString::fromLatin1(c.title));
        // Only forms with a child named layoutWidget are checked here, so the empty rects given
        // for the driver and application forms are not compared.
        if (auto* layout = c.form->findChild<QWidget*>("layoutWidget")) {
            EXPECT_EQ(layout->geometry(), c.layout);
        }
    }
    EXPECT_EQ(config.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(config.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    const QSpinBox* sleep = configUi.m_spnScnrCfgPwrSave;
    EXPECT_EQ(std::make_tuple(sleep->minimum(), sleep->maximum(), sleep->value(), sleep->suffix()),
              std::make_tuple(1, 60, 15, QStringLiteral(" minute(s)")));
    const QSpinBox* off = configUi.m_spnScnrCfgPwrOff;
    EXPECT_EQ(std::make_tuple(off->minimum(), off->maximum(), off->suffix()),
              std::make_tuple(0, 4320, QStringLiteral(" minute(s)")));
    // The sleep box accelerates, and it is the buddy of its label, so the label's mnemonic moves
    // focus to it.
    EXPECT_TRUE(sleep->isAccelerated());
    EXPECT_EQ(configUi.m_lblScnrCfgPwrSave->buddy(), sleep);
    // On the bare forms the update button starts disabled, and the feedstart function box starts
    // with no item selected.
    EXPECT_FALSE(configUi.m_btnUpdateFirmware->isEnabled());
    EXPECT_EQ(docUi.m_lnkScnrDocHelp->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(appsUi.m_cbxFeedstartFunc->currentIndex(), -1);
}

TEST_F(Forms, TheDevicePageHidesItsSixteenWidgets) {
    RJScannerQTModule devicePage(nullptr, nullptr, &g_user, 0, RecordNotice);
    for (const WidgetRow& row : kWidgets) {
        // Only config rows apply: the device page is type 0, and this test checks the config
        // form's widgets alone.
        if (row.form != Config) continue;
        SCOPED_TRACE(row.name);
        // A row is hidden exactly when its name is in kHiddenOnDevicePage, so the check holds both
        // ways.
        EXPECT_EQ(devicePage.findChild<QWidget*>(row.name)->isHidden(),
                  kHiddenOnDevicePage.count(row.name) == 1);
    }
    // A device page hands out its layout widget as the config panel and has no doc panel.
    EXPECT_EQ(devicePage.getCfgPanelUI(0), devicePage.findChild<QWidget*>("layoutWidget"));
    EXPECT_EQ(devicePage.getDocPanelUI(0), nullptr);
}

// The text of every Qt message logged while RecordQtMessage is installed.
std::vector<std::string> g_qtMessages;

// Treats all message types alike, so any warning or debug line counts against the test.
void RecordQtMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
    g_qtMessages.push_back(text.toStdString());
}

// Each form connects its own widgets: building a page of any type, or the plug-in's panels, says nothing
// about slots of the other forms.
TEST_F(Forms, BuildingEveryPageWarnsNothing) {
    g_qtMessages.clear();
    // The previous handler is restored before the check, so a failure is reported through the
    // normal output again.
    const QtMessageHandler previous = qInstallMessageHandler(RecordQtMessage);
    // Each page is built and destroyed within one loop step, and the plug-in's panels follow in
    // their own block.
    for (int type : {0, 1, 2})
        RJScannerQTModule page(nullptr, nullptr, &g_user, type, RecordNotice);
    { RJScannerQTModule plugin; }
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_qtMessages, std::vector<std::string>{});
}

TEST_F(Forms, TheApplicationPageListsTheFunctionsAndFollowsTheFeedstartBox) {
    RJScannerQTModule appsPage(nullptr, nullptr, &g_user, 2, RecordNotice);
    QComboBox* functions = appsPage.AppsForm().m_cbxFeedstartFunc;
    QStringList items;
    for (int i = 0; i < functions->count(); ++i)
        items << functions->itemText(i);
    // The box lists Current and the numbers 1 to 8, nine items in all, with Current selected.
    EXPECT_EQ(items, (QStringList{"Current", "1", "2", "3", "4", "5", "6", "7", "8"}));
    EXPECT_EQ(functions->currentIndex(), 0);
    // The items carry only text, no data.
    EXPECT_FALSE(functions->itemData(1).isValid());
    // Filling the box during construction sends no notice.
    EXPECT_TRUE(g_notices.empty());
    EXPECT_TRUE(appsPage.IsAppsPanelUI());
    appsPage.AppsForm().m_chkFeedstart->setChecked(true);
    // The function box is enabled only while the feedstart box is checked.
    EXPECT_TRUE(functions->isEnabled());
    appsPage.AppsForm().m_chkFeedstart->setChecked(false);
    EXPECT_FALSE(functions->isEnabled());
    functions->setCurrentIndex(3);
    // Three notices, matching the two toggles of the feedstart box and the one index change, each
    // carrying the page's user pointer and 1.
    EXPECT_EQ(g_notices, (std::vector<std::pair<void*, int>>(3, {&g_user, 1})));
    EXPECT_TRUE(appsPage.HasChanged());
}

TEST_F(Forms, TheDriverPageFollowsTheUsersRights) {
    struct Case {
        bool admin, member;
        const char* tip;  // null: the form's own tool tips, enabled
    };
    // An administrator who is a member keeps the form's own tips, with the widgets enabled. A
    // member without admin rights, and a non-member, each get one fixed tip on every control, with
    // the controls disabled.
    const Case cases[] = {
        {true, true, nullptr},
        {false, true,
         "This option can only be changed when the scanner properties windows are opened from the Windows "
         "Control "
         "Panel."},
        {false, false, "You need administrative privileges to change this setting."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.admin << c.member);
        // Each case sets the rights first and then builds its own page.
        SetRightsForTesting(FixedRights{c.admin, c.member});
        RJScannerQTModule page(nullptr, nullptr, &g_user, 1, RecordNotice);
        for (const WidgetRow& row : kWidgets) {
            // The "m_c" prefix keeps the check boxes and the combo box and skips the labels.
            if (row.form != Drivers || !std::string_view(row.name).starts_with("m_c")) continue;
            SCOPED_TRACE(row.name);
            QWidget* w = page.findChild<QWidget*>(row.name);
            // A control is enabled only in the case whose tip is null.
            EXPECT_EQ(w->isEnabled(), c.tip == nullptr);
            EXPECT_EQ(w->toolTip(), QString::fromUtf8(c.tip ? c.tip : row.toolTip));
            // The fail-open box is hidden in every case, whatever the rights.
            EXPECT_EQ(w->isHidden(), std::string_view(row.name) == "m_chkDriversTWAINFailOpenNotPresent");
        }
    }
}

TEST_F(Forms, TurningWiaEmulationOffAsksFirst) {
    DriverPage page;
    // The box starts checked, so the test's next change turns emulation off.
    page.loadEmulation(1);
    EXPECT_TRUE(boxes_.empty());
    QCheckBox* box = page.DriversForm().m_chkDriversWIA1;
    // With No, the box goes back to checked, no notice is sent and the page is not marked changed.
    answer(PanelPrompter::Answer::No);
    box->setChecked(false);
    const kdx::testing::RecordingPrompter::Box question{
        "question", "Attention!", "This will change WIA driver behaviour. Do you want to continue?"};
    EXPECT_EQ(boxes_, std::vector{question});
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(g_notices.empty());
    EXPECT_FALSE(page.HasChanged());
    // With Yes, the same question is asked a second time, the box stays unchecked and exactly one
    // notice is sent.
    answer(PanelPrompter::Answer::Yes);
    box->setChecked(false);
    EXPECT_EQ(boxes_, std::vector(2, question));
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(g_notices, (std::vector<std::pair<void*, int>>{{&g_user, 1}}));
    EXPECT_TRUE(page.HasChanged());
}

// Answers each text as "<context>|<source>", so a test sees which context a text was looked up in.
class ContextTranslator final : public QTranslator {
  public:
    // The source text comes back prefixed by its context, so each expected string names the
    // context the text was looked up in.
    QString translate(const char* context, const char* source, const char*, int) const override {
        return QString::fromLatin1(context) + QLatin1Char('|') + QString::fromUtf8(source);
    }
    // Reporting not empty keeps the translator in use even though it loads no file.
    bool isEmpty() const override { return false; }
};

TEST_F(Forms, TextsAreTranslatedInTheirFormsContextAndTitlesAreNot) {
    ContextTranslator translator;
    QCoreApplication::installTranslator(&translator);
    {
        RJScannerQTModule devicePage(nullptr, nullptr, &g_user, 0, RecordNotice);
        RJScannerQTModule driverPage(nullptr, nullptr, &g_user, 1, RecordNotice);
        RJScannerQTModule appsPage(nullptr, nullptr, &g_user, 2, RecordNotice);
        // Form texts use the form's class as context, while a tool tip in the RJScannerQTModule
        // context was set by the page itself.
        EXPECT_EQ(devicePage.ConfigForm().m_lblSettings->text(),
                  QStringLiteral("RJScannerQTModuleConfigPanel|Settings"));
        EXPECT_EQ(devicePage.ConfigForm().m_btnScnrCfgSleep->toolTip(),
                  QStringLiteral("RJScannerQTModule|Set scanner to low power now"));
        // The device and application page titles come back unchanged, while the driver page's
        // title shows the DriversConfig context.
        EXPECT_EQ(devicePage.windowTitle(), QStringLiteral("Scanner Config Panel"));
        EXPECT_EQ(driverPage.windowTitle(), QStringLiteral("DriversConfig|Form"));
        EXPECT_EQ(appsPage.windowTitle(), QStringLiteral("ScannerQZConfig"));
        EXPECT_EQ(appsPage.AppsForm().m_cbxFeedstartFunc->itemText(0),
                  QStringLiteral("RJScannerQTModule|Current"));
    }
    // The translator lives on the stack, so it is removed after the pages' block has ended and
    // before the translator goes out of scope.
    QCoreApplication::removeTranslator(&translator);
}

}  // namespace

namespace {

// The popup must open with its top-left corner at the box's bottom-left corner, in screen
// coordinates.
TEST(CCmbBoxPopup, OpensRightBelowTheBox) {
    QWidget window;
    window.resize(300, 200);
    CCmbBox box(&window);
    box.setGeometry(20, 30, 200, 24);
    box.addItems({QStringLiteral("Default settings"), QStringLiteral("Last used settings")});
    window.show();
    box.showPopup();
    QFrame* popup = box.findChild<QFrame*>();
    ASSERT_NE(popup, nullptr);
    // With the box at (20, 30) and 24 high, the expected point is the global mapping of local (0,
    // 24).
    EXPECT_EQ(popup->pos(), box.mapToGlobal(QPoint(0, box.height())));
    box.hidePopup();
}

}  // namespace
