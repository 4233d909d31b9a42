#pragma once
#include <optional>
#include <string>
#include <string_view>
#include "platform/graphics/gdi.h"

// How the selected face sits in its cell, in pixels.
struct LcdFaceMetrics {
    std::u16string Face;  // the family drawn, another than the description's when it was substituted
    plat::LONG CellHeight = 0;
    plat::LONG CellAscent = 0;
    plat::LONG LetterAscent = 0;   // how far the face's letters reach above the baseline
    plat::LONG LetterDescent = 0;  // and below it
};

// How `CRenderLCD` measures and draws text: create a font from a description and select it, measure,
// draw, release. The drawing calls sit behind this so the page layout can be checked with a font of fixed
// metrics, and the real fonts on their own.
class ILcdFont {
  public:
    virtual ~ILcdFont() = default;
    // Creates the font of the description and selects it into the device context; false when it cannot.
    virtual bool Select(plat::HDC hDC, const plat::LOGFONTW& font) = 0;
    // Width and cell height of the text in the selected font.
    virtual plat::SIZE Extent(plat::HDC hDC, std::u16string_view text) = 0;
    // Draws the text with its cell's top at (x, y).
    virtual void Draw(plat::HDC hDC, plat::LONG x, plat::LONG y, std::u16string_view text) = 0;
    // Selects back what was selected before and deletes the font.
    virtual void Release(plat::HDC hDC) = 0;
    // The selected face's measures; none when the font cannot tell them, and the layout then stays the
    // one of the face the description names.
    virtual std::optional<LcdFaceMetrics> Metrics(plat::HDC) { return std::nullopt; }
};

// The platform's fonts: FreeType through the device context.
class CGdiLcdFont final : public ILcdFont {
  public:
    bool Select(plat::HDC hDC, const plat::LOGFONTW& font) override;
    plat::SIZE Extent(plat::HDC hDC, std::u16string_view text) override;
    void Draw(plat::HDC hDC, plat::LONG x, plat::LONG y, std::u16string_view text) override;
    void Release(plat::HDC hDC) override;
    std::optional<LcdFaceMetrics> Metrics(plat::HDC hDC) override;

  private:
    plat::HFONT m_hFont = nullptr;
    plat::HGDIOBJ m_hPrevious = nullptr;
};
