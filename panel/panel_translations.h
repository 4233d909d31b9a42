#pragma once
#include <QString>

// The panel's user-interface language and its four translators: the module texts, a second module set,
// the driver options' texts and Qt's own texts, all installed in the application and serving every
// translation context. The driver options' and Qt's translations live in a resource set of their own that
// is registered each time the translators are loaded and unregistered when a module goes, so the next page
// loads them again. User-interface thread only.
class PanelTranslations {
  public:
    // Loads and installs the translators of the system locale's language once; later calls do nothing
    // until Unload. A translation that is missing leaves the source texts.
    static void Load();
    // Clears the loaded flag and unregisters the translations resource set.
    static void Unload();
    static bool IsLoaded();

    // The language of a locale name as the translation files name it: its first two letters, except that
    // Chinese is "tw" for Taiwan, Macao and Hong Kong and "cn" everywhere else.
    static QString LanguageOf(const QString& localeName);
    // Tests choose the system locale's name; an empty name gives the system's own again.
    static void SetLocaleNameForTesting(const QString& localeName);
};
