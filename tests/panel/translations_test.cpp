// The user-interface language and the translations the pages show.
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <set>
#include <utility>
#include <vector>
#include "panel/panel_translations.h"
#include "panel/rj_scanner_qt_module.h"
#include "tests/panel/panel_fixture.h"

namespace {

// Only its address is used, as the user pointer each page is built with.
int g_user = 0;
// Notice callback for every page built here; it drops all notices.
void IgnoreNotice(void*, int) {}

class Translations : public kdx::testing::PanelTest {};

// One catalogue entry: the context that asks for a text and the source text itself.
struct Message {
    QString context;
    QString source;
};

// The messages of a translation catalogue as the forms and the code ask for them.
std::vector<Message> MessagesOf(const QString& file) {
    // A file that fails to open is only a non-fatal failure here. Callers assert that the result
    // is not empty.
    QFile catalogue(file);
    EXPECT_TRUE(catalogue.open(QIODevice::ReadOnly)) << file.toStdString();
    std::vector<Message> messages;
    QString context;
    QXmlStreamReader xml(&catalogue);
    while (!xml.atEnd()) {
        // Only start elements matter, and `readElementText` consumes each element up to its end
        // tag. A `source` therefore takes the context of the most recent `name` read before it.
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == QLatin1String("name"))
            context = xml.readElementText();
        else if (xml.name() == QLatin1String("source"))
            messages.push_back({context, xml.readElementText()});
    }
    // A malformed catalogue is reported with the reader's error text, but the messages read so far
    // are still returned.
    EXPECT_FALSE(xml.hasError()) << file.toStdString() << ": " << xml.errorString().toStdString();
    return messages;
}

TEST_F(Translations, TheLanguageComesFromTheLocaleName) {
    struct Case {
        const char* locale;
        const char* language;
    };
    // The Hong Kong, Taiwan and Macao locales map to "tw", while Singapore and mainland China map
    // to "cn". Every other locale keeps the part before the underscore, even an unknown one such
    // as xx_YY.
    constexpr Case kCases[] = {{"zh_HK", "tw"}, {"zh_TW", "tw"}, {"zh_MO", "tw"}, {"zh_SG", "cn"},
                               {"zh_CN", "cn"}, {"de_AT", "de"}, {"pt_BR", "pt"}, {"xx_YY", "xx"}};
    for (const Case& c : kCases)
        EXPECT_EQ(PanelTranslations::LanguageOf(QString::fromLatin1(c.locale)),
                  QString::fromLatin1(c.language))
            << c.locale;
}

TEST_F(Translations, AGermanPageShowsGermanTexts) {
    // The locale is set before any page is built, so the pages load German.
    PanelTranslations::SetLocaleNameForTesting(QStringLiteral("de_AT"));
    // The fourth argument 0 is used with `ConfigForm` and 1 with `DriversForm`. Both pages are
    // needed to reach the two kinds of form.
    RJScannerQTModule devicePage(nullptr, nullptr, &g_user, 0, IgnoreNotice);
    RJScannerQTModule driverPage(nullptr, nullptr, &g_user, 1, IgnoreNotice);
    EXPECT_EQ(devicePage.ConfigForm().m_lblSettings->text(), QStringLiteral("Einstellungen"));
    EXPECT_EQ(devicePage.ConfigForm().m_btnScnrCfgSleep->toolTip(),
              QString::fromUtf8("Scanner jetzt in den Energiesparmodus versetzen"));
    EXPECT_EQ(driverPage.DriversForm().m_chkDriversLock->text(), QStringLiteral("Einstellungen sperren"));
    // The "Global" context is checked directly through the application's translator, outside any
    // form.
    EXPECT_EQ(QCoreApplication::translate("Global", "Driver settings"),
              QStringLiteral("Treibereinstellungen"));
    // Qt's own texts come from the translations set.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
}

// Every message of both catalogues is translated in every language the panel supports, with the source's
// accelerator and its blanks at either end, and Qt's own texts come in the same language.
TEST_F(Translations, EveryLanguageTranslatesEveryMessage) {
    // Texts of X's stand for values the page fills in; these words are the same in the language.
    const QRegularExpression valuePlaceholder(QStringLiteral("^[X., ]+$"));
    // Language and source pairs whose correct translation is identical to the source. They are
    // exempt from the must-differ check.
    const std::set<std::pair<QString, QString>> sameWord{{QStringLiteral("es"), QStringLiteral("General")},
                                                         {QStringLiteral("tr"), QStringLiteral("Form")}};
    std::vector<Message> messages = MessagesOf(QStringLiteral(TRANSLATIONS_DIR "/scannerqj_en.ts"));
    const std::vector<Message> driverMessages =
        MessagesOf(QStringLiteral(TRANSLATIONS_DIR "/zrndriverconfigui_en.ts"));
    // Without these asserts, a missing or empty catalogue would let the loop pass without checking
    // anything.
    ASSERT_FALSE(messages.empty());
    ASSERT_FALSE(driverMessages.empty());
    // Messages from both catalogues are checked together in every language, so a driver-page text
    // must be translated wherever a module text is.
    messages.insert(messages.end(), driverMessages.begin(), driverMessages.end());

    for (const char* locale :
         {"de_DE", "es_ES", "fr_FR", "it_IT", "ko_KR", "pt_BR", "ru_RU", "tr_TR", "zh_CN", "zh_TW"}) {
        SCOPED_TRACE(locale);
        PanelTranslations::SetLocaleNameForTesting(QString::fromLatin1(locale));
        const QString lang = PanelTranslations::LanguageOf(QString::fromLatin1(locale));
        // The page is kept alive through the inner loop so that the translations it loads stay
        // installed while each message is looked up.
        RJScannerQTModule page(nullptr, nullptr, &g_user, 1, IgnoreNotice);
        for (const Message& m : messages) {
            SCOPED_TRACE(m.context.toStdString() + ": " + m.source.toStdString());
            const QString text =
                QCoreApplication::translate(m.context.toUtf8().constData(), m.source.toUtf8().constData());
            // Texts made only of X's, dots, commas and spaces (for example "XX.X") are values the
            // page fills in, so they are not required to change.
            if (!valuePlaceholder.match(m.source).hasMatch() && !sameWord.count({lang, m.source})) {
                EXPECT_NE(text, m.source);
            }
            EXPECT_FALSE(text.isEmpty());
            // The number of '&' accelerator markers must match the source. A translation that
            // drops its shortcut fails here.
            EXPECT_EQ(text.count(QLatin1Char('&')), m.source.count(QLatin1Char('&')));
            // Leading and trailing blanks must also match, for texts that are joined to other
            // texts.
            EXPECT_EQ(text.startsWith(QLatin1Char(' ')), m.source.startsWith(QLatin1Char(' ')));
            EXPECT_EQ(text.endsWith(QLatin1Char(' ')), m.source.endsWith(QLatin1Char(' ')));
        }
        // The Qt translations set must be loaded for each supported language as well.
        EXPECT_NE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    }
}

// Both an unknown language and English fall back to the source texts, including Qt's own "Cancel".
TEST_F(Translations, ALanguageWithoutFilesKeepsTheSourceTexts) {
    for (const char* locale : {"xx_YY", "en_GB"}) {
        SCOPED_TRACE(locale);
        PanelTranslations::SetLocaleNameForTesting(QString::fromLatin1(locale));
        RJScannerQTModule driverPage(nullptr, nullptr, &g_user, 1, IgnoreNotice);
        EXPECT_EQ(driverPage.DriversForm().m_chkDriversLock->text(), QStringLiteral("Lock settings"));
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    }
}

// Building a page registers the German driver, module and Qt files as resources; no English Qt
// file is ever registered. Destroying the page removes the driver file and clears `IsLoaded`, but
// the module file remains. A second page registers the driver file again and shows German.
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
