// The property-sheet road: the exports as a sheet host calls them, over the recording window back end and a
// HAL class of the test. This program makes no QApplication of its own: the page host makes and deletes it.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>
#include "panel/hw_prop_page_exports.h"
#include "panel/hw_prop_page_host.h"
#include "panel/panel_translations.h"
#include "panel/qwin_widget.h"
#include "panel/rj_scanner_qt_module.h"
#include "panel/system_version.h"
#include "platform/com/apartment.h"
#include "platform/com/class_objects.h"
#include "platform/windows/window_back_end_fake.h"
#include "tests/panel/fake_sheet.h"
#include "tests/panel/panel_fixture.h"
#include "tests/testing/read_file.h"

namespace kdx::testing {
namespace {

using plat::HWND;
using plat::LONG;
using plat::RECT;

// The class id under which the fixture registers halClass_.
constexpr plat::CLSID kHalClass{0x1b6a0d52, 0x3c1e, 0x4f0a, {0x9d, 0x11, 0x52, 0x7e, 0x60, 0x0a, 0x41, 0x93}};
// The class id text that createPage hands to the page host by default.
constexpr char16_t kHalClassText[] = u"{1B6A0D52-3C1E-4F0A-9D11-527E600A4193}";
// Written into the device key and passed as the HAL CLSID argument to CreateHWPropPage.
constexpr char16_t kHalClsid[] = u"{5A06CC06-2B73-4DD5-A026-8A4F6ED43A80}";
// The text the tests expect with the first HAL call: kHalClsid inside HAL_CLSID tags, with CRLF
// and tab around it.
constexpr char16_t kOpenDocument[] =
    u"<HAL_CLSID>\r\n\t{5A06CC06-2B73-4DD5-A026-8A4F6ED43A80}\r\n</HAL_CLSID>";

// The class object of the test's HAL class: every instance is the one fake HAL.
class HalClass final : public plat::IClassFactory {
  public:
    // Holds only a reference, so the FakeHal must outlive this class object.
    explicit HalClass(FakeHal& hal) : hal_(hal) {}
    // Counts CreateInstance calls, which tells how many times the page host built a HAL.
    int created = 0;

    // Only IUnknown and IClassFactory are answered, and both hand out this same object.
    HRESULT QueryInterface(const plat::IID& iid, void** object) override {
        if (iid != plat::IID_IUnknown && iid != plat::IID_IClassFactory) return plat::E_NOINTERFACE;
        *object = static_cast<plat::IClassFactory*>(this);
        return plat::S_OK;
    }
    // The class object is a fixture member and never deletes itself, so AddRef and Release return
    // fixed non-zero counts.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // The outer object is ignored, and every instance is the one FakeHal. Because of this, the
    // HAL's refs() shows how many holds the page host keeps.
    HRESULT CreateInstance(plat::IUnknown*, const plat::IID& iid, void** object) override {
        ++created;
        return hal_.QueryInterface(iid, object);
    }
    HRESULT LockServer(BOOL) override { return plat::S_OK; }

  private:
    FakeHal& hal_;
};

// Every file under `root` with its content.
std::map<std::filesystem::path, std::string> FilesUnder(const std::filesystem::path& root) {
    // The map is ordered by path, so two snapshots compare equal only when they hold the same
    // files with the same content.
    std::map<std::filesystem::path, std::string> files;
    // The walk is recursive, and only regular files are read; directories are skipped.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[entry.path()] = readFile(entry.path());
    return files;
}

class PageHostTest : public PanelTest {
  protected:
    // The offscreen platform is set before the page host makes its QApplication. The COM apartment
    // must exist before the class object is registered. The fixture also provides a device key
    // with kHalClsid, dialog frame metrics of 3, and a system major version of 10.
    PageHostTest() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        plat::CoInitializeEx(nullptr, plat::COINIT_APARTMENTTHREADED);
        plat::CoRegisterClassObject(kHalClass, &halClass_, plat::CLSCTX_INPROC_SERVER,
                                    plat::REGCLS_MULTIPLEUSE, &cookie_);
        writeDeviceKey(u"0000", kHalClsid, u"Telqa Orvandel", u"KDX");
        windows_->setSystemMetric(plat::SM_CXDLGFRAME, 3);
        windows_->setSystemMetric(plat::SM_CYDLGFRAME, 3);
        SetSystemMajorVersionForTesting(10);
    }
    // Every remaining page is destroyed through the export, using the type of the front page. The
    // testing overrides are then reset, and COM is torn down in the reverse order of the
    // constructor.
    ~PageHostTest() override {
        while (!PageHost().Pages().isEmpty())
            DestroyHWPropPage(PageHost().Pages().front()->PageType());
        SetSystemMajorVersionForTesting(0);
        SetExecutablePathForTesting(u"");
        plat::CoRevokeClassObject(cookie_);
        plat::CoUninitialize();
    }

    // A sheet of `width` x `height` with its tab control, one page window and the four buttons.
    void makeSheet(LONG width, LONG height) {
        FakeSheet s = MakeFakeSheet(*windows_.operator->(), width, height);
        sheet_ = s.sheet;
        tab_ = s.tab;
        page_ = s.page;
        buttons_ = s.buttons;
    }
    // The fixture itself is the user pointer, and changed is the callback. The export answers 1
    // when it makes a page and 0 when it fails.
    int createPage(int type, const char16_t* classId = kHalClassText) {
        return CreateHWPropPage(type, nullptr, page_, this, classId, kHalClsid, &PageHostTest::changed);
    }
    // Collects the HAL calls with code 14; only the count matters.
    std::vector<LONG> opens() const {
        std::vector<LONG> out;
        for (const FakeHal::Call& call : hal_.calls)
            if (call.code == 14) out.push_back(call.code);
        return out;
    }
    // The page host calls back with the pointer given at creation, which is cast back to the
    // fixture here.
    static void changed(void* user, int value) {
        static_cast<PageHostTest*>(user)->changes_.push_back(value);
    }

    // hal_ is declared before halClass_ because members are built in declaration order, and
    // halClass_ binds a reference to hal_.
    FakeHal hal_;
    HalClass halClass_{hal_};
    DWORD cookie_ = 0;
    plat::InstalledFakeWindows windows_;
    HWND sheet_ = nullptr, tab_ = nullptr, page_ = nullptr;
    std::vector<HWND> buttons_;
    std::vector<int> changes_;
};

// The second type-0 page reuses the HAL, so the class object is asked only once and the scanner
// receives one open. Destroying a page while another remains leaves the HAL locked and open. The
// last destroy unlocks it, sends code 15 with no text, drops every reference and deletes the
// application.
TEST_F(PageHostTest, TwoDevicePagesShareOneHalAndOnlyTheLastDestroyClosesTheScanner) {
    makeSheet(800, 700);
    ASSERT_EQ(createPage(0), 1);
    ASSERT_EQ(createPage(0), 1);
    EXPECT_EQ(halClass_.created, 1);
    ASSERT_EQ(opens().size(), 1u);
    EXPECT_EQ(hal_.calls.front().code, 14);
    EXPECT_EQ(hal_.calls.front().text, kOpenDocument);
    EXPECT_EQ(hal_.calls.front().vt, plat::VT_EMPTY);
    EXPECT_EQ(windows_->textOf(sheet_), u"Telqa Orvandel Properties");
    const QList<RJScannerQTModule*> pages = PageHost().Pages();
    ASSERT_EQ(pages.size(), 2);
    for (RJScannerQTModule* page : pages)
        EXPECT_EQ(page->Hal(), &hal_);
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    // A page tells its changes to the host's callback with the host's own pointer.
    changes_.clear();
    // Clicking the eject box reaches the fixture's callback with the value 1.
    pages.back()->ConfigForm().m_panelCfgChkEject->click();
    EXPECT_EQ(changes_, std::vector<int>{1});

    // Destroying type 0 removes the page created first, leaving the later one.
    DestroyHWPropPage(0);
    EXPECT_EQ(PageHost().Pages(), QList<RJScannerQTModule*>{pages.back()});
    EXPECT_EQ(hal_.unlocks, 0);
    EXPECT_NE(hal_.codes().back(), 15);
    EXPECT_NE(QCoreApplication::instance(), nullptr);

    DestroyHWPropPage(0);
    EXPECT_TRUE(PageHost().Pages().isEmpty());
    EXPECT_EQ(hal_.unlocks, 1);
    EXPECT_EQ(hal_.codes().back(), 15);
    EXPECT_FALSE(hal_.calls.back().hasText);
    EXPECT_EQ(hal_.refs(), 0u);
    EXPECT_EQ(PageHost().SharedHal(), nullptr);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    // Nothing left to destroy: nothing happens.
    DestroyHWPropPage(0);
    EXPECT_EQ(hal_.unlocks, 1);
}

// A failing result (170) on the open call means no page is made and the HAL is released. The next
// create therefore asks the class object for a new instance, which makes created equal 2.
TEST_F(PageHostTest, AScannerThatDoesNotOpenGivesNoPageAndALaterCreateTriesAgain) {
    makeSheet(800, 700);
    hal_.answers[14].result = 170;
    EXPECT_EQ(createPage(0), 0);
    EXPECT_TRUE(PageHost().Pages().isEmpty());
    EXPECT_EQ(PageHost().SharedHal(), nullptr);
    EXPECT_EQ(hal_.refs(), 0u);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);

    hal_.answers[14].result = plat::S_OK;
    EXPECT_EQ(createPage(0), 1);
    EXPECT_EQ(halClass_.created, 2);
    EXPECT_EQ(opens().size(), 2u);
    EXPECT_EQ(PageHost().SharedHal(), &hal_);
}

// A class id that does not parse and one that is not registered both still give a page, but one
// without a HAL. The HAL is never called in either case.
TEST_F(PageHostTest, AClassThatCannotBeMadeGivesAPageWithoutAConnection) {
    makeSheet(800, 700);
    for (const char16_t* classId : {u"not a class id", u"{00000000-1111-2222-3333-444444444444}"}) {
        SCOPED_TRACE(QString::fromStdU16String(classId).toStdString());
        ASSERT_EQ(createPage(0, classId), 1);
        ASSERT_EQ(PageHost().Pages().size(), 1);
        EXPECT_EQ(PageHost().SharedHal(), nullptr);
        boxes_.clear();
        PageHost().Pages().front()->ConfigForm().m_btnScnrCfgTimeoutSet->click();
        EXPECT_EQ(boxes_, std::vector{Error("No connection with device")});
        DestroyHWPropPage(0);
    }
    EXPECT_TRUE(hal_.calls.empty());
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

// A 300 x 200 sheet is too small, so the tab control grows. The sheet then grows by the same dx
// and dy, and every button shifts by dx and dy.
TEST_F(PageHostTest, ASmallSheetGrowsByTheTabControlsGrowthAndItsButtonsMove) {
    makeSheet(300, 200);
    const RECT sheet = windows_->rectOf(sheet_), tab = windows_->rectOf(tab_);
    std::vector<RECT> before;
    for (HWND b : buttons_)
        before.push_back(windows_->rectOf(b));
    ASSERT_EQ(createPage(0), 1);

    const RECT grownTab = windows_->rectOf(tab_);
    const LONG dx = grownTab.right - tab.right, dy = grownTab.bottom - tab.bottom;
    EXPECT_GT(dx, 0);
    EXPECT_GT(dy, 0);
    // The page window holds the Qt page with a 6-pixel margin on both sides.
    const RECT page = windows_->rectOf(page_);
    // The grown tab width equals the page width plus 3, plus the page's left offset inside the
    // tab.
    EXPECT_EQ(grownTab.right - grownTab.left, page.right - page.left + 3 + (tab.left - page.left));
    EXPECT_EQ(windows_->rectOf(sheet_), (RECT{sheet.left, sheet.top, sheet.right + dx, sheet.bottom + dy}));
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        SCOPED_TRACE(i);
        const RECT& b = before[i];
        EXPECT_EQ(windows_->rectOf(buttons_[i]),
                  (RECT{b.left + dx, b.top + dy, b.right + dx, b.bottom + dy}));
    }
    // No window is left locked once the page is created.
    EXPECT_EQ(windows_->locked(), nullptr);
    // At the end the Qt page takes the sheet's size and 200 more each way.
    auto* widget = static_cast<QWinWidget*>(PageHost().Pages().front()->parentWidget());
    EXPECT_EQ(widget->size(), QSize(300 + dx + 200, 200 + dy + 200));
    EXPECT_EQ(widget->parentWindow(), page_);
    EXPECT_TRUE(PageHost().Pages().front()->isVisible());
}

// A 2000 x 1600 sheet already fits the page. The check is that no SetWindowPos call starts with
// the sheet's name; rfind at position 0 is a prefix test.
TEST_F(PageHostTest, ALargeSheetIsNotResized) {
    makeSheet(2000, 1600);
    const RECT sheet = windows_->rectOf(sheet_), tab = windows_->rectOf(tab_);
    ASSERT_EQ(createPage(0), 1);
    EXPECT_EQ(windows_->rectOf(sheet_), sheet);
    EXPECT_EQ(windows_->rectOf(tab_), tab);
    for (const std::string& call : windows_->calls())
        EXPECT_EQ(call.rfind("SetWindowPos " + plat::windowName(sheet_), 0), std::string::npos) << call;
}

// Only major version 5 together with the Explorer executable makes a single destroy remove all
// three pages and close the scanner. Version 6, or any other executable, removes just the page of
// the given type.
TEST_F(PageHostTest, AnOldShellDestroysEveryPageAtOnce) {
    struct Case {
        DWORD major;
        const char16_t* executable;
        int left;  // pages left after one destroy of type 1
    };
    const Case cases[] = {
        {5, u"C:\\Windows\\Explorer.EXE", 0},
        {6, u"C:\\Windows\\Explorer.EXE", 2},
        {5, u"C:\\Program Files\\Host\\sheet.exe", 2},
    };
    makeSheet(800, 700);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.major);
        SetSystemMajorVersionForTesting(c.major);
        SetExecutablePathForTesting(c.executable);
        for (int type : {0, 1, 2})
            ASSERT_EQ(createPage(type), 1);
        const int unlocks = hal_.unlocks;
        DestroyHWPropPage(1);
        ASSERT_EQ(PageHost().Pages().size(), c.left);
        if (c.left == 0) {
            EXPECT_EQ(hal_.unlocks, unlocks + 1);
            EXPECT_EQ(hal_.codes().back(), 15);
            EXPECT_EQ(PageHost().SharedHal(), nullptr);
            EXPECT_EQ(QCoreApplication::instance(), nullptr);
        } else {
            for (RJScannerQTModule* page : PageHost().Pages())
                EXPECT_NE(page->PageType(), 1);
            EXPECT_EQ(hal_.unlocks, unlocks);
            EXPECT_NE(QCoreApplication::instance(), nullptr);
        }
        while (!PageHost().Pages().isEmpty())
            DestroyHWPropPage(PageHost().Pages().front()->PageType());
    }
}

// There are names for types 0 to 2. Types 3 and -1 return 0 and leave the out-pointer as it was.
// Asking for names alone leaves no application behind, but with a page alive the application
// survives a name query.
TEST_F(PageHostTest, PageNamesComeForThreeTypesAndLeaveNoApplicationBehind) {
    EXPECT_EQ(GetHWPPCount(), 3);
    const char16_t* const names[] = {u"Device settings", u"Driver settings", u"Application settings"};
    for (int type = 0; type < 3; ++type) {
        plat::BSTR name = nullptr;
        ASSERT_EQ(GetHWPPName(type, &name), 1);
        EXPECT_EQ(plat::bstrView(name), names[type]);
        plat::SysFreeString(name);
        EXPECT_EQ(QCoreApplication::instance(), nullptr);
    }
    plat::BSTR untouched = reinterpret_cast<plat::BSTR>(0x1234);
    for (int type : {3, -1}) {
        EXPECT_EQ(GetHWPPName(type, &untouched), 0);
        EXPECT_EQ(untouched, reinterpret_cast<plat::BSTR>(0x1234));
    }

    // With a page alive the application stays.
    makeSheet(800, 700);
    ASSERT_EQ(createPage(2), 1);
    plat::BSTR name = nullptr;
    ASSERT_EQ(GetHWPPName(1, &name), 1);
    plat::SysFreeString(name);
    EXPECT_NE(QCoreApplication::instance(), nullptr);
}

// The de_DE locale override gives the German name for type 0.
TEST_F(PageHostTest, AGermanSheetHasGermanPageNames) {
    PanelTranslations::SetLocaleNameForTesting(QStringLiteral("de_DE"));
    plat::BSTR name = nullptr;
    ASSERT_EQ(GetHWPPName(0, &name), 1);
    EXPECT_EQ(plat::bstrView(name), u"Geräteeinstellungen");
    plat::SysFreeString(name);
}

// With pages only for types 0 and 2, applying type 1 still returns 1. The file snapshot taken
// before applying is unchanged afterwards.
TEST_F(PageHostTest, ApplyingATypeWithoutItsPageWritesNothing) {
    makeSheet(800, 700);
    ASSERT_EQ(createPage(0), 1);
    ASSERT_EQ(createPage(2), 1);
    const auto files = FilesUnder(prefix_.driveC());
    EXPECT_EQ(ApplyChanges(1), 1);
    EXPECT_EQ(FilesUnder(prefix_.driveC()), files);
}

}  // namespace
}  // namespace kdx::testing
