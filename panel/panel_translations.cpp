#include "panel/panel_translations.h"

void PanelTranslations::Load() {}

void PanelTranslations::Unload() {}
