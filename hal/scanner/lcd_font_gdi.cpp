/*
 * Implements the LCD font interface with GDI calls. Select creates a font from a LOGFONTW and
 * selects it, keeping the previous object, which Release selects back before deleting the font.
 * Extent and Draw act on the selected font, and Metrics reads its outline metrics and face name.
 */
#include "hal/scanner/lcd_font.h"

bool CGdiLcdFont::Select(plat::HDC hDC, const plat::LOGFONTW& font) {
    // A font left selected by an earlier Select is restored and deleted first.
    Release(hDC);
    m_hFont = plat::CreateFontIndirectW(&font);
    if (!m_hFont) return false;
    m_hPrevious = plat::SelectObject(hDC, m_hFont);
    if (!m_hPrevious) {
        plat::DeleteObject(m_hFont);
        m_hFont = nullptr;
        return false;
    }
    return true;
}

plat::SIZE CGdiLcdFont::Extent(plat::HDC hDC, std::u16string_view text) {
    plat::SIZE size{0, 0};
    // A failed measurement reports a zero size.
    if (!plat::GetTextExtentPoint32W(hDC, text.data(), static_cast<int>(text.size()), &size)) return {0, 0};
    return size;
}

void CGdiLcdFont::Draw(plat::HDC hDC, plat::LONG x, plat::LONG y, std::u16string_view text) {
    plat::TextOutW(hDC, x, y, text.data(), static_cast<int>(text.size()));
}

void CGdiLcdFont::Release(plat::HDC hDC) {
    if (!m_hFont) return;
    plat::SelectObject(hDC, m_hPrevious);
    plat::DeleteObject(m_hFont);
    m_hFont = nullptr;
    m_hPrevious = nullptr;
}

std::optional<LcdFaceMetrics> CGdiLcdFont::Metrics(plat::HDC hDC) {
    plat::OUTLINETEXTMETRICW outline{};
    if (plat::GetOutlineTextMetricsW(hDC, sizeof outline, &outline) == 0) return std::nullopt;
    char16_t face[plat::LF_FACESIZE]{};
    const int copied = plat::GetTextFaceW(hDC, plat::LF_FACESIZE, face);
    if (copied <= 0) return std::nullopt;
    // GetTextFaceW counts the terminating null, hence copied - 1; otmDescent is negative below the
    // baseline, so it is negated.
    return LcdFaceMetrics{std::u16string(face, static_cast<std::size_t>(copied - 1)),
                          outline.otmTextMetrics.tmHeight, outline.otmTextMetrics.tmAscent, outline.otmAscent,
                          -outline.otmDescent};
}
