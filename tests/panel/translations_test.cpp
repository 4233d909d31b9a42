// The user-interface language and the translations the pages show.
#include <QCoreApplication>
#include <QFile>
#include "panel/panel_translations.h"
#include "panel/rj_scanner_qt_module.h"
#include "tests/panel/panel_fixture.h"

namespace {

int g_user = 0;
void IgnoreNotice(void*, int) {}

class Translations : public kdx::testing::PanelTest {};

TEST_F(Translations, TheLanguageComesFromTheLocaleName) {
    struct Case {
        const char* locale;
        const char* language;
    };
    constexpr Case kCases[] = {{"zh_HK", "tw"}, {"zh_TW", "tw"}, {"zh_MO", "tw"}, {"zh_SG", "cn"},
                               {"zh_CN", "cn"}, {"de_AT", "de"}, {"pt_BR", "pt"}, {"xx_YY", "xx"}};
    for (const Case& c : kCases)
        EXPECT_EQ(PanelTranslations::LanguageOf(QString::fromLatin1(c.locale)),
                  QString::fromLatin1(c.language))
            << c.locale;
}

TEST_F(Translations, AGermanPageShowsGermanTexts) {
    PanelTranslations::SetLocaleNameForTesting(QStringLiteral("de_AT"));
    RJScannerQTModule devicePage(nullptr, nullptr, &g_user, 0, IgnoreNotice);
    RJScannerQTModule driverPage(nullptr, nullptr, &g_user, 1, IgnoreNotice);
    EXPECT_EQ(devicePage.ConfigForm().m_lblSettings->text(), QStringLiteral("Einstellungen"));
    EXPECT_EQ(devicePage.ConfigForm().m_btnScnrCfgSleep->toolTip(),
              QString::fromUtf8("Scanner jetzt in den Energiesparmodus versetzen"));
    EXPECT_EQ(driverPage.DriversForm().m_chkDriversLock->text(), QStringLiteral("Einstellungen sperren"));
    EXPECT_EQ(QCoreApplication::translate("Global", "Driver settings"),
              QStringLiteral("Treibereinstellungen"));
    // Qt's own texts come from the translations set.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
}

TEST_F(Translations, ALanguageWithoutFilesKeepsTheSourceTexts) {
    for (const char* locale : {"xx_YY", "en_GB"}) {
        SCOPED_TRACE(locale);
        PanelTranslations::SetLocaleNameForTesting(QString::fromLatin1(locale));
        RJScannerQTModule driverPage(nullptr, nullptr, &g_user, 1, IgnoreNotice);
        EXPECT_EQ(driverPage.DriversForm().m_chkDriversLock->text(), QStringLiteral("Lock settings"));
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    }
}

TEST_F(Translations, TheTranslationsSetGoesWithAModuleAndComesBackForTheNextPage) {
    const QString driverTexts = QStringLiteral(":/translations/zrndriverconfigui_de.qm");
    const QString moduleTexts = QStringLiteral(":/translations/scannerqj_de.qm");
    PanelTranslations::SetLocaleNameForTesting(QStringLiteral("de_DE"));
    auto page = std::make_unique<RJScannerQTModule>(nullptr, nullptr, &g_user, 0, IgnoreNotice);
    EXPECT_TRUE(PanelTranslations::IsLoaded());
    EXPECT_TRUE(QFile::exists(driverTexts));
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/translations/qt_de.qm")));
    EXPECT_FALSE(QFile::exists(QStringLiteral(":/translations/qt_en.qm")));
    page.reset();
    EXPECT_FALSE(PanelTranslations::IsLoaded());
    EXPECT_FALSE(QFile::exists(driverTexts));
    EXPECT_TRUE(QFile::exists(moduleTexts));  // the main set stays while the library is loaded
    page = std::make_unique<RJScannerQTModule>(nullptr, nullptr, &g_user, 1, IgnoreNotice);
    EXPECT_TRUE(QFile::exists(driverTexts));
    EXPECT_EQ(page->DriversForm().m_chkDriversLock->text(), QStringLiteral("Einstellungen sperren"));
}

}  // namespace
