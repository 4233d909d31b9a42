#pragma once

// Loads and drops the panel's translators. Until the translations resource set is part of the module this
// does nothing, and the forms show their source texts. User-interface thread only.
class PanelTranslations {
  public:
    // Loads the translators once per process; later calls do nothing.
    static void Load();
    // Clears the loaded flag and drops the translators, as the module's destructor does.
    static void Unload();
};
