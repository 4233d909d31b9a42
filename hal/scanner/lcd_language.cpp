/*
 * Maps an LCD language index to a LANGID through a fixed eleven-entry table.
 */
#include "hal/scanner/lcd_language.h"

#include <array>

namespace {

constexpr std::array<plat::WORD, 11> kLangIds = {1046, 1049, 1033, 1036, 1040, 1031,
                                                 1034, 1055, 1042, 2052, 1028};

}  // namespace

plat::WORD LcdLanguageToLangId(int languageIndex) {
    // An index such as -1 or 11 falls back to index 2, which gives 1033.
    if (languageIndex < 0 || static_cast<std::size_t>(languageIndex) >= kLangIds.size())
        languageIndex = kDefaultLcdLanguage;
    return kLangIds[static_cast<std::size_t>(languageIndex)];
}
