/*
 * Renders marked-up text and icons into a one-bit off-screen bitmap the size of an LCD frame, and
 * copies that bitmap into a caller's buffer behind a frame header. The constructor takes font
 * heights, line gap and top offset from the language's row and loads the row's private font files.
 * It then creates the memory device context and bitmap, and refits the offsets when a different
 * face is drawn. RenderText runs twice: a measure pass records each line's width in m_LineWidths,
 * and a draw pass uses those widths to scroll lines wider than the frame. DrawTextLine draws
 * through the ILcdFont interface.
 */
#include "hal/scanner/render_lcd.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include "hal/scanner/lcd_frame_bitmap.h"
#include "hal/scanner/lcd_language.h"
#include "platform/base/utf.h"
#include "support/folders.h"

namespace {

// One language's font settings: heights are negative, so the font is chosen by character height
// rather than cell height; lineGap is taken off each line's advance and topOffset moves the first
// line up.
struct LcdFontRow {
    const char16_t* face;
    plat::LONG normalHeight;
    plat::LONG largeHeight;
    plat::LONG lineGap;
    plat::LONG topOffset;
    std::array<const char16_t*, 2> files;  // null where a row has fewer
};

constexpr LcdFontRow kChineseRow{u"SimSun", -11, -14, -1, -1, {u"SIMSUN.TTC", nullptr}};
constexpr LcdFontRow kKoreanRow{u"Malgun Gothic", -11, -14, 1, 1, {u"MALGUN.TTF", nullptr}};
constexpr LcdFontRow kOtherRow{u"Calibri", -13, -16, 3, 4, {u"CALIBRI.TTF", u"CALIBRIB.TTF"}};

// Two identifiers map to the first row and one to the second; every other value, unknown languages
// included, gets the last.
const LcdFontRow& FontRowFor(plat::WORD langId) {
    if (langId == 1028 || langId == 2052) return kChineseRow;
    if (langId == 1042) return kKoreanRow;
    return kOtherRow;
}

// Ignores case for ASCII letters only; other characters must match exactly, and names of different
// lengths never match.
bool SameFace(std::u16string_view a, std::u16string_view b) {
    const auto lower = [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

constexpr plat::BYTE kDefaultCharset = 1;
constexpr plat::BYTE kOutlinePrecision = 3;  // stroke
constexpr plat::BYTE kStrokeClipPrecision = 2;
constexpr plat::BYTE kProofQuality = 2;
constexpr plat::BYTE kVariablePitchSwiss = 0x22;

}  // namespace

CRenderLCD::CRenderLCD(int nWidth, int nHeight, int nLanguage)
    : CRenderLCD(nWidth, nHeight, nLanguage, std::make_unique<CGdiLcdFont>()) {}

CRenderLCD::CRenderLCD(int nWidth, int nHeight, int nLanguage, std::unique_ptr<ILcdFont> pFont)
    : m_nWidth(nWidth), m_nHeight(nHeight), m_pFont(std::move(pFont)) {
    const LcdFontRow& row = FontRowFor(LcdLanguageToLangId(nLanguage));
    m_nNormalHeight = row.normalHeight;
    m_nLargeHeight = row.largeHeight;
    m_nLineGap = row.lineGap;
    m_nTopOffset = row.topOffset;
    m_LogFont.lfHeight = m_nNormalHeight;
    m_LogFont.lfWeight = plat::FW_NORMAL;
    m_LogFont.lfCharSet = kDefaultCharset;
    m_LogFont.lfOutPrecision = kOutlinePrecision;
    m_LogFont.lfClipPrecision = kStrokeClipPrecision;
    m_LogFont.lfQuality = kProofQuality;
    m_LogFont.lfPitchAndFamily = kVariablePitchSwiss;
    const std::u16string_view face(row.face);
    // At most LF_FACESIZE - 1 characters are copied, leaving the last slot for the terminator.
    std::copy_n(face.begin(), std::min<std::size_t>(face.size(), plat::LF_FACESIZE - 1),
                m_LogFont.lfFaceName);
    LoadFonts(row.files);

    m_hDC = plat::CreateCompatibleDC(nullptr);
    // Without a device context no bitmap is made and no fitting is done; later drawing checks
    // m_hDC.
    if (!m_hDC) return;
    plat::SetMapMode(m_hDC, plat::MM_TEXT);
    m_hBitmap = plat::CreateCompatibleBitmap(m_hDC, m_nWidth, m_nHeight);
    if (m_hBitmap) plat::SelectObject(m_hDC, m_hBitmap);
    // The frame starts white, and text is drawn without filling its background.
    plat::PatBlt(m_hDC, 0, 0, m_nWidth, m_nHeight, plat::WHITENESS);
    plat::SetBkMode(m_hDC, plat::TRANSPARENT);
    // Must follow the device context setup, because it selects fonts into m_hDC to measure them.
    FitToSubstituteFace(row.face);
}

// A row's top offset and line gap were taken from the face it names: they put that face's letters at the
// frame's top row and five lines on the frame. A face drawn in its place has cells of its own, so its own
// measures decide: the first line starts where its letters, regular or bold, normal or large, reach the
// top row; and a line advances by its cell less the row's gap, but by no more than its letters' height,
// as a substitute's cell may be taller than the named face's and five lines must still fit.
void CRenderLCD::FitToSubstituteFace(std::u16string_view face) {
    // All four weight and height combinations are measured; a failed select or measure, or finding
    // the row's own face, returns with the row's values unchanged.
    std::optional<plat::LONG> topOffset;
    plat::LONG lineGap = m_nLineGap;
    plat::LOGFONTW font = m_LogFont;
    for (const plat::LONG weight : {plat::FW_NORMAL, plat::FW_BOLD}) {
        for (const plat::LONG height : {m_nNormalHeight, m_nLargeHeight}) {
            font.lfWeight = weight;
            font.lfHeight = height;
            if (!m_pFont->Select(m_hDC, font)) return;
            const std::optional<LcdFaceMetrics> metrics = m_pFont->Metrics(m_hDC);
            m_pFont->Release(m_hDC);
            if (!metrics || SameFace(metrics->Face, face)) return;
            // Example: a cell ascent of 13 and a letter ascent of 10 give 3; the smallest of the
            // four becomes the top offset.
            const plat::LONG above = metrics->CellAscent - metrics->LetterAscent;
            topOffset = std::min(topOffset.value_or(above), above);
            // Only normal-height fonts set the gap: a cell height of 16 with letter ascent 10 and
            // descent 3 gives 3, which is kept if larger than the row's gap.
            if (height == m_nNormalHeight)
                lineGap =
                    std::max(lineGap, metrics->CellHeight - metrics->LetterAscent - metrics->LetterDescent);
        }
    }
    // Always set here, because every path that leaves it empty has returned inside the loop.
    m_nTopOffset = *topOffset;
    m_nLineGap = lineGap;
}

CRenderLCD::~CRenderLCD() {
    if (m_hDC) plat::DeleteDC(m_hDC);
    if (m_hBitmap) plat::DeleteObject(m_hBitmap);
    // Private font files are removed only here, so their faces stay usable for the object's whole
    // life.
    for (const std::u16string& file : m_AddedFontFiles)
        plat::RemoveFontResourceExW(file.c_str(), plat::FR_PRIVATE, nullptr);
}

void CRenderLCD::LoadFonts(std::span<const char16_t* const> files) {
    std::u16string folder;
    // When the folder is not found, no files are added.
    if (!ProgramFilesX86MakerPath(u"KDX", folder)) return;
    folder += u"Fonts\\";
    for (const char16_t* name : files) {
        if (!name) continue;
        std::u16string path = folder + name;
        // Only files the system accepted are kept for removal.
        if (plat::AddFontResourceExW(path.c_str(), plat::FR_PRIVATE, nullptr) > 0)
            m_AddedFontFiles.push_back(std::move(path));
    }
}

bool CRenderLCD::RenderText(std::u16string_view text, bool bMeasure, plat::LONG& nWidest,
                            plat::LONG nScroll) {
    // Each pass starts from a white frame, so the draw pass replaces whatever was there.
    if (m_hDC) plat::PatBlt(m_hDC, 0, 0, m_nWidth, m_nHeight, plat::WHITENESS);
    // A line the measure pass did not record counts as not wider than the frame.
    auto startOfLine = [&](std::size_t line) -> plat::LONG {
        // Example: in a frame 128 wide, a line measured at 200 with scroll 30 starts at x = -30; a
        // line of 100 starts at 0.
        return line < m_LineWidths.size() && m_LineWidths[line] > m_nWidth ? -nScroll : 0;
    };
    std::size_t line = 0;
    if (bMeasure) {
        m_LineWidths.clear();
        m_nX = 0;
    } else {
        m_nX = startOfLine(0);
    }
    // Starting y above zero by the top offset puts the letters at the frame's top row.
    m_nY = -m_nTopOffset;
    nWidest = m_nX;
    // Weight and the italic, underline and strike flags reset at the start of each pass, so both
    // passes begin with the same font.
    m_LogFont.lfWeight = plat::FW_NORMAL;
    m_LogFont.lfItalic = m_LogFont.lfUnderline = m_LogFont.lfStrikeOut = 0;

    // Draws the segment with the line advance and records the reached x as the line's width; in
    // the draw pass the next line starts at its scrolled x.
    auto endLine = [&](std::u16string& segment) {
        const bool result = DrawTextLine(std::move(segment), bMeasure, true);
        segment.clear();
        nWidest = std::max(nWidest, m_nX);
        if (bMeasure) {
            m_LineWidths.push_back(m_nX);
            m_nX = 0;
        } else {
            m_nX = startOfLine(++line);
        }
        return result;
    };
    // Draws the segment without ending the line, so x carries on from where it stopped.
    auto flush = [&](std::u16string& segment) {
        const bool result = DrawTextLine(std::move(segment), bMeasure, false);
        segment.clear();
        return result;
    };
    auto toggle = [](plat::BYTE& flag) { flag = flag ? 0 : 1; };

    bool result = false;
    std::u16string segment;
    for (std::size_t i = 0; i < text.size();) {
        const plat::CodePoint c = plat::codePointAt(text, i);
        const std::u16string_view unit = text.substr(i, c.units);
        i += c.units;
        // A space stays with the word before it and flushes the segment, so each word is measured
        // and drawn as its own run.
        if (c.value == u' ') {
            segment += unit;
            result = flush(segment);
        } else if (c.value == u'\n') {
            result = endLine(segment);
        } else if (c.value != u'\\') {
            segment += unit;
        } else if (i < text.size()) {
            const plat::CodePoint escaped = plat::codePointAt(text, i);
            const std::u16string_view escapedUnit = text.substr(i, escaped.units);
            i += escaped.units;
            if (escaped.value == u'n') {
                result = endLine(segment);
                continue;
            }
            if (escaped.value > 0x7F || std::u16string_view(u"biuscr").find(static_cast<char16_t>(
                                            escaped.value)) == std::u16string_view::npos) {
                segment += escapedUnit;
                continue;
            }
            // The pending text is drawn in the old style before the toggle takes effect.
            result = flush(segment);
            switch (escaped.value) {
                case u'b':
                    m_LogFont.lfWeight =
                        m_LogFont.lfWeight == plat::FW_BOLD ? plat::FW_NORMAL : plat::FW_BOLD;
                    break;
                case u'i':
                    toggle(m_LogFont.lfItalic);
                    break;
                case u'u':
                    toggle(m_LogFont.lfUnderline);
                    break;
                case u's':
                    toggle(m_LogFont.lfStrikeOut);
                    break;
                case u'c':
                    m_LogFont.lfHeight =
                        m_LogFont.lfHeight == m_nLargeHeight ? m_nNormalHeight : m_nLargeHeight;
                    break;
                default:
                    m_bRightAlign = !m_bRightAlign;
                    break;
            }
        }
    }
    // The last segment does not end a line; in the measure pass its width still counts as the
    // final line's.
    result = DrawTextLine(std::move(segment), bMeasure, false);
    nWidest = std::max(nWidest, m_nX);
    if (bMeasure) m_LineWidths.push_back(m_nX);
    return result;
}

bool CRenderLCD::DrawTextLine(std::u16string segment, bool bMeasure, bool bEndsLine) {
    if (const auto tab = segment.find(u'\t'); tab != std::u16string::npos) segment[tab] = u' ';
    // A segment starting at or below the frame's bottom is not drawn and reports false; RenderText
    // returns the result of its last segment.
    if (m_nY >= m_nHeight) return false;
    if (!m_pFont->Select(m_hDC, m_LogFont)) return false;
    const plat::SIZE whole = m_pFont->Extent(m_hDC, segment);
    // Moves the segment so its end meets the right edge, but only when that moves it right.
    if (m_bRightAlign && m_nX + whole.cx < m_nWidth) m_nX = m_nWidth - whole.cx;
    // Characters are measured one code point at a time, so x advances by the sum of single widths
    // rather than by the whole segment's extent.
    for (std::size_t i = 0; i < segment.size();) {
        const std::u16string_view character =
            std::u16string_view(segment).substr(i, plat::codePointAt(segment, i).units);
        i += character.size();
        const plat::SIZE size = m_pFont->Extent(m_hDC, character);
        if (!bMeasure) m_pFont->Draw(m_hDC, m_nX, m_nY, character);
        m_nX += size.cx;
    }
    // An empty line advances by a space's height; example: a height of 16 with a line gap of 3
    // moves y down 13.
    if (bEndsLine) m_nY += (segment.empty() ? m_pFont->Extent(m_hDC, u" ").cy : whole.cy) - m_nLineGap;
    m_pFont->Release(m_hDC);
    return true;
}

void CRenderLCD::DrawIcon(std::span<const plat::BYTE> bits, int x, int y, int nWidth, int nHeight) {
    if (!m_hDC || nWidth <= 0 || nHeight <= 0) return;
    // Source rows are nWidth / 8 bytes, stored bottom row first, as the copy below reverses them.
    const std::size_t rowBytes = static_cast<std::size_t>(nWidth) / 8;
    if (bits.size() < rowBytes * static_cast<std::size_t>(nHeight)) return;
    // The platform's one-bit image takes rows top-down, each padded to 2 bytes; pixels the icon's rows do
    // not reach are white, so they leave the frame as it is.
    const std::size_t stride = (static_cast<std::size_t>(nWidth) + 15) / 16 * 2;
    std::vector<plat::BYTE> image(stride * static_cast<std::size_t>(nHeight), 0xFF);
    for (int row = 0; row < nHeight; ++row) {
        const auto source = bits.subspan(static_cast<std::size_t>(nHeight - 1 - row) * rowBytes, rowBytes);
        std::copy(source.begin(), source.end(), image.begin() + static_cast<std::ptrdiff_t>(row * stride));
    }
    const plat::HBITMAP icon = plat::CreateBitmap(nWidth, nHeight, 1, 1, image.data());
    const plat::HDC source = plat::CreateCompatibleDC(m_hDC);
    if (icon && source) {
        const plat::HGDIOBJ previous = plat::SelectObject(source, icon);
        // SRCAND keeps the frame's pixels where the icon is white and blackens them where it is
        // black.
        plat::BitBlt(m_hDC, x, y, nWidth, nHeight, source, 0, 0, plat::SRCAND);
        plat::SelectObject(source, previous);
    }
    if (source) plat::DeleteDC(source);
    if (icon) plat::DeleteObject(icon);
}

bool CRenderLCD::GetBitmapFile(std::span<plat::BYTE> dest, plat::DWORD nPixelSize, plat::DWORD nRowAlignment,
                               bool bFlip) {
    // The header is written before the frame's size is checked, so even a zero-sized frame leaves
    // a header.
    if (dest.size() < kLcdFrameHeaderSize || dest.size() - kLcdFrameHeaderSize < nPixelSize) return false;
    WriteLcdFrameHeader(dest.first<kLcdFrameHeaderSize>(), m_nWidth, m_nHeight);
    if (m_nWidth <= 0 || m_nHeight <= 0) return false;

    plat::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(plat::BITMAPINFOHEADER);
    info.bmiHeader.biWidth = m_nWidth;
    // A negative height asks GetDIBits for top-down rows, so bFlip decides whether the first row
    // copied is the frame's top or bottom.
    info.bmiHeader.biHeight = bFlip ? -m_nHeight : m_nHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 1;
    info.bmiHeader.biCompression = plat::BI_RGB;
    // GetDIBits pads each one-bit row to 4 bytes: a 122-pixel frame gives 16-byte rows.
    const std::size_t stride = (static_cast<std::size_t>(m_nWidth) + 31) / 32 * 4;
    std::vector<plat::BYTE> bits;
    try {
        bits.resize(stride * static_cast<std::size_t>(m_nHeight));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (plat::GetDIBits(m_hDC, m_hBitmap, 0, static_cast<plat::UINT>(m_nHeight), bits.data(), &info,
                        plat::DIB_RGB_COLORS) != m_nHeight)
        return false;

    // The caller's rows are padded to its own alignment, with zero bytes: 122 pixels take 16
    // bytes, which stays 16 with alignment 8 or becomes 18 with alignment 6. An alignment of 0
    // counts as 1.
    const std::size_t rowLength = (static_cast<std::size_t>(m_nWidth) + 7) / 8;
    const std::size_t alignment = std::max<plat::DWORD>(nRowAlignment, 1);
    const std::size_t rowStep = (rowLength + alignment - 1) / alignment * alignment;
    const auto pixels = dest.subspan(kLcdFrameHeaderSize, nPixelSize);
    for (std::size_t row = 0; row < static_cast<std::size_t>(m_nHeight); ++row) {
        for (std::size_t b = 0; b < rowStep; ++b) {
            const std::size_t at = row * rowStep + b;
            // Copying stops once nPixelSize bytes are written, which still counts as success.
            if (at >= pixels.size()) return true;
            pixels[at] = b < rowLength ? bits[row * stride + b] : 0;
        }
    }
    return true;
}
