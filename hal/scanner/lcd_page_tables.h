#pragma once
#include <array>
#include <span>
#include <string_view>
#include "platform/base/types.h"

// The fixed texts and tables of the LCD pages, by language index (the page language table of
// lcd_language.h); an index outside the table reads as the default language.

// The texts of one language. Texts hold the renderer's markup (render_lcd.h).
struct LcdPageTexts {
    std::u16string_view TwainReady;
    std::u16string_view SoftwareTitle;
    std::u16string_view FirstProduct;
    std::u16string_view CountersTitle;
    std::u16string_view Total;
    std::u16string_view Clean;
    std::u16string_view Roller;
    std::u16string_view Pad;
    std::u16string_view DetailsTitle;
    std::u16string_view SerialNumber;
    std::u16string_view Firmware;
    std::u16string_view NotInstalled;
    // Black and white, grey, colour, automatic colour.
    std::array<std::u16string_view, 4> ColourModes;
    std::u16string_view ResolutionUnit;
};

const LcdPageTexts& LcdTexts(int nLanguage);

// Paper sizes: 53 known sizes, then the names used when none matches and for the automatic size.
inline constexpr int kLcdPaperSizeCount = 53;
inline constexpr int kLcdCustomPaper = 53;
inline constexpr int kLcdAutoPaper = 54;

struct LcdPaperSize {
    plat::DWORD Width;
    plat::DWORD Height;
    bool Millimetres;  // else thousandths of an inch
};

std::span<const LcdPaperSize, kLcdPaperSizeCount> LcdPaperSizes();
// The name of paper index 0 to 54 in the language; the custom name for an index outside.
std::u16string_view LcdPaperName(int nIndex, int nLanguage);

// The file-format tag of a profile's transfer value ("(BMP)" for any value not in the table).
std::u16string_view LcdFormatTag(plat::DWORD dwTransfer);

// The image-processing icon, 32 x 9 pixels, rows of 4 bytes bottom row first, 1 white.
inline constexpr int kLcdIconWidth = 32;
inline constexpr int kLcdIconHeight = 9;
std::span<const plat::BYTE, 36> LcdProcessingIcon();
