#pragma once
#include <optional>
#include <string>
#include <string_view>
#include "platform/base/types.h"

// The rules the LCD pages are built by, apart from the device and the registry.

// Frames of a scrolling page whose widest line is `nWidest` pixels: 1 while it fits the 128-pixel frame,
// else enough for a line to scroll by 10 pixels a frame, at most 100.
int LcdFrameCount(plat::LONG nWidest);

// The page language of a LANGID: the entry with the same low byte, for Chinese (low byte 4) the same
// LANGID; the default language when none.
int LcdLanguageIndex(plat::WORD wLangId);

// How a Chinese locale name may spell its region: "zh_CN" only, or "zh-CN" as well.
enum class ChineseRegionSpelling { Underscore, UnderscoreOrHyphen };

// The LANGID a locale name stands for, by its first letters ("de_DE.UTF-8" 1031); English when none.
// Chinese is simplified (2052) for the regions CN and SG spelt as `spelling` allows, else traditional.
plat::WORD LangIdFromLocaleName(std::u16string_view strLocaleName,
                                ChineseRegionSpelling spelling = ChineseRegionSpelling::UnderscoreOrHyphen);

// The LANGID in a "Locale" value: hexadecimal, its low 16 bits; 0 when it does not parse.
plat::WORD LangIdFromLocale(std::u16string_view strLocale);

// The index of the first known paper size matching width x height (thousandths of an inch): inch sizes
// exactly, millimetre sizes within 1 mm; the custom index when none.
int LcdPaperIndex(plat::DWORD dwWidth, plat::DWORD dwHeight);

// The text with every backslash doubled, so the renderer draws it as it stands.
std::u16string DoubleBackslashes(std::u16string_view text);

// The destination named by a profile's "Link": what stands inside its last pair of braces, "?" when it
// holds no opening brace.
std::u16string LinkDestination(std::u16string_view strLink);

// The braced product code of an installer's packed code: 32 hexadecimal digits, groups of 8, 4 and 4
// reversed, then eight pairs each reversed. None for anything else.
std::optional<std::u16string> UnpackProductCode(std::u16string_view strPacked);
