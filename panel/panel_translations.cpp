/*
 * Keeps four translators in one function-local state and installs them in the application once per
 * load cycle. Load picks the language from the system locale or the test override. Unload only
 * clears the flag and the resource registration, so the next Load removes and reloads all four.
 */
#include "panel/panel_translations.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

// The translations set, compiled by rcc under the name "kdxqj_translations".
int qInitResources_kdxqj_translations();
int qCleanupResources_kdxqj_translations();

namespace {

struct Translators {
    QTranslator driverConfig;
    QTranslator module;
    QTranslator secondModule;
    QTranslator qt;
    bool loaded = false;
    QString testLocaleName;
};

Translators& State() {
    static Translators translators;
    return translators;
}

// Loads `file` into `translator` and installs it once; a file that is missing removes it.
void LoadInto(QTranslator& translator, const QString& file) {
    // Removing first keeps a translator from being installed twice when Load runs again after
    // Unload; if the file fails to load, the translator stays uninstalled.
    QCoreApplication::removeTranslator(&translator);
    if (translator.load(file)) QCoreApplication::installTranslator(&translator);
}

}  // namespace

QString PanelTranslations::LanguageOf(const QString& localeName) {
    const QString lang = localeName.left(2);
    // Example: "de_DE" gives "de", "zh_HK" gives "tw" and "zh_CN" gives "cn".
    if (lang != QLatin1String("zh")) return lang;
    for (const char* traditional : {"zh_TW", "zh_MO", "zh_HK"})
        if (localeName == QLatin1String(traditional)) return QStringLiteral("tw");
    return QStringLiteral("cn");
}

void PanelTranslations::SetLocaleNameForTesting(const QString& localeName) {
    State().testLocaleName = localeName;
}

bool PanelTranslations::IsLoaded() {
    return State().loaded;
}

void PanelTranslations::Load() {
    Translators& state = State();
    if (state.loaded) return;
    const QString localeName =
        state.testLocaleName.isEmpty() ? QLocale::system().name() : state.testLocaleName;
    const QString lang = LanguageOf(localeName);
    LoadInto(state.module, QStringLiteral(":translations/scannerqj_") + lang);
    // No resource holds this set; it stays for modules that bring one.
    LoadInto(state.secondModule, QStringLiteral(":flatbed_translations/scannerqj_") + lang);
    // Registered after the two module sets and before the two loads whose files it holds.
    qInitResources_kdxqj_translations();
    LoadInto(state.driverConfig, QStringLiteral(":translations/zrndriverconfigui_") + lang);
    LoadInto(state.qt, QStringLiteral(":translations/qt_") + lang);
    state.loaded = true;
}

void PanelTranslations::Unload() {
    State().loaded = false;
    qCleanupResources_kdxqj_translations();
}
