#pragma once
#include "platform/base/types.h"

// The LCD pages' languages: an index into the page language table, and the LANGID it stands for.
inline constexpr int kDefaultLcdLanguage = 2;

// The LANGID of a language index; an index outside the table is the default language's.
plat::WORD LcdLanguageToLangId(int languageIndex);
