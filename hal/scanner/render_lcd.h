#pragma once
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "hal/scanner/lcd_font.h"
#include "platform/graphics/gdi.h"

// Draws one LCD page frame: text with a small markup in the font of the page's language, optionally an
// icon, exported as an `LcdFrameBitmap`. One object per page being drawn; an object is used by one thread,
// and objects on different threads do not disturb each other.
//
// Markup: a backslash and a letter. \n (or a line feed) ends the line, \b \i \u \s toggle bold, italic,
// underline and strike-out, \c toggles the large height, \r right alignment; a backslash before any other
// character stands for that character, and a backslash at the very end is dropped. Segments are the runs
// between spaces, escapes and line ends; a segment's first TAB is drawn as a space, so "Not\tinstalled"
// stays one unit. Lines are never wrapped: what passes the right edge is clipped unless the caller
// scrolls, and what starts at or below the bottom is dropped.
class CRenderLCD final {
  public:
    // Picks the font row of the language (an index into the page language table), adds its font files
    // from the model's program folder as private fonts (absent ones are skipped and the face name is
    // substituted, and the row's top offset and line gap then come from the substitute's measures), and
    // makes a white width x height frame.
    CRenderLCD(int nWidth, int nHeight, int nLanguage);
    // The same, measuring and drawing through `pFont`.
    CRenderLCD(int nWidth, int nHeight, int nLanguage, std::unique_ptr<ILcdFont> pFont);
    CRenderLCD(const CRenderLCD&) = delete;
    CRenderLCD& operator=(const CRenderLCD&) = delete;
    // Deletes the device context and the bitmap, and removes the private font files this object added
    // (a file another living object still uses stays, as the platform counts every add).
    ~CRenderLCD();

    // Draws the text into a white frame, or with `bMeasure` only measures it, recording every line's
    // width. A draw pass uses the widths its measure pass left: a line wider than the frame starts at
    // minus `nScroll`. `nWidest` becomes the largest pen x at a line's end. Answers the last segment's
    // result: false when it fell at or below the bottom.
    bool RenderText(std::u16string_view text, bool bMeasure, plat::LONG& nWidest, plat::LONG nScroll);

    // ANDs a one-bit icon into the frame at (x, y): rows of nWidth / 8 bytes, bottom row first, 0 black
    // and 1 white, so black pixels ink the frame and white ones leave it. Nothing happens when `bits`
    // holds fewer than nHeight rows.
    void DrawIcon(std::span<const plat::BYTE> bits, int x, int y, int nWidth, int nHeight);

    // Writes the frame: 62 bytes of header and palette, then row after row (bottom-up, or top-down with
    // `bFlip`), each taking the row length rounded up to `nRowAlignment` bytes, none past `nPixelSize`
    // bytes of pixel area. False, with nothing written, when `dest` holds less than 62 + nPixelSize bytes;
    // false, with no pixels written, when the bits cannot be read.
    bool GetBitmapFile(std::span<plat::BYTE> dest, plat::DWORD nPixelSize, plat::DWORD nRowAlignment,
                       bool bFlip);

  private:
    bool DrawTextLine(std::u16string segment, bool bMeasure, bool bEndsLine);
    void LoadFonts(std::span<const char16_t* const> files);
    void FitToSubstituteFace(std::u16string_view face);

    plat::HBITMAP m_hBitmap = nullptr;
    plat::HDC m_hDC = nullptr;
    plat::LOGFONTW m_LogFont{};
    int m_nWidth;
    int m_nHeight;
    plat::LONG m_nX = 0;
    plat::LONG m_nY = 0;
    plat::LONG m_nLineGap = 0;
    plat::LONG m_nTopOffset = 0;
    plat::LONG m_nNormalHeight = 0;
    plat::LONG m_nLargeHeight = 0;
    bool m_bRightAlign = false;
    std::vector<plat::LONG> m_LineWidths;

    std::unique_ptr<ILcdFont> m_pFont;
    std::vector<std::u16string> m_AddedFontFiles;  // drive paths, one entry per successful add
};
