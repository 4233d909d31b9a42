#include "platform/graphics/text_renderer.h"

#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <algorithm>
#include <cmath>
#include <cstring>
#include "platform/base/utf.h"
#include "platform/graphics/font_resolver.h"

namespace plat::detail {
namespace {

constexpr long kDefaultEm = 12;
constexpr long kLargestEm = 1000;
// The slant of a synthesised italic: x shifts by about a fifth of y, in 16.16.
constexpr FT_Fixed kItalicShear = 0x0366A;

int scaled(long fontUnits, long em, long unitsPerEm) {
    return static_cast<int>(std::lround(static_cast<double>(fontUnits) * em / unitsPerEm));
}

bool sameFont(const LOGFONTW& a, const LOGFONTW& b) {
    return a.lfHeight == b.lfHeight && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
           a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut &&
           std::memcmp(a.lfFaceName, b.lfFaceName, sizeof a.lfFaceName) == 0;
}

std::u16string_view faceName(const LOGFONTW& font) {
    const std::u16string_view all(font.lfFaceName, LF_FACESIZE);
    return all.substr(0, std::min(all.find(u'\0'), all.size()));
}

template <class Visit>
void forEachCodePoint(std::u16string_view text, Visit visit) {
    for (std::size_t i = 0; i < text.size();) {
        const CodePoint cp = codePointAt(text, i);
        visit(cp.value);
        i += cp.units;
    }
}

}  // namespace

TextRenderer::TextRenderer() : library_(openFtLibrary()) {}

FT_Face TextRenderer::openFace(const std::string& path, int index) {
    auto& slot = faces_[{path, index}];
    if (!slot) {
        FT_Face raw = nullptr;
        if (FT_New_Face(library_.get(), path.c_str(), index, &raw) == 0) slot.reset(raw);
    }
    return slot.get();
}

bool TextRenderer::select(const LOGFONTW& font) {
    if (face_ && sameFont(font, selected_)) return true;
    face_ = nullptr;
    if (!library_) return false;
    const auto file = resolveFontFile(faceName(font), font.lfWeight);
    if (!file) return false;
    FT_Face face = openFace(file->path, file->index);
    if (!face || !FT_IS_SCALABLE(face) || face->units_per_EM == 0) return false;

    const long unitsPerEm = face->units_per_EM;
    long winAscent = face->ascender, winDescent = -face->descender;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF) winAscent = os2->usWinAscent, winDescent = os2->usWinDescent;
    if (winAscent + winDescent <= 0) return false;

    long em = kDefaultEm;
    if (font.lfHeight < 0) em = -static_cast<long>(font.lfHeight);
    if (font.lfHeight > 0)
        em = std::lround(static_cast<double>(font.lfHeight) * unitsPerEm / (winAscent + winDescent));
    em = std::clamp(em, 1L, kLargestEm);
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em)) != 0) return false;

    italic_ = font.lfItalic != 0;
    FT_Matrix shear{0x10000, kItalicShear, 0, 0x10000};
    FT_Set_Transform(face, italic_ ? &shear : nullptr, nullptr);
    embolden_ = file->syntheticBold;
    ascent_ = scaled(winAscent, em, unitsPerEm);
    descent_ = scaled(winDescent, em, unitsPerEm);

    underlineHeight_ = font.lfUnderline ? std::max(1, scaled(face->underline_thickness, em, unitsPerEm)) : 0;
    underlineTop_ = ascent_ + scaled(-face->underline_position, em, unitsPerEm) - underlineHeight_ / 2;
    underlineTop_ = std::min(std::max(underlineTop_, ascent_ + 1), ascent_ + descent_ - underlineHeight_);
    const long strikePosition = os2 && os2->version != 0xFFFF ? os2->yStrikeoutPosition : unitsPerEm / 4;
    const long strikeSize = os2 && os2->version != 0xFFFF ? os2->yStrikeoutSize : face->underline_thickness;
    strikeHeight_ = font.lfStrikeOut ? std::max(1, scaled(strikeSize, em, unitsPerEm)) : 0;
    strikeTop_ = ascent_ - scaled(strikePosition, em, unitsPerEm);

    face_ = face;
    selected_ = font;
    return true;
}

bool TextRenderer::loadGlyph(char32_t codePoint) {
    // Embedded bitmaps cannot be sheared, so an italic always comes from the outline.
    const FT_Int32 flags = FT_LOAD_TARGET_MONO | (italic_ ? FT_LOAD_NO_BITMAP : 0);
    if (FT_Load_Char(face_, codePoint, flags) != 0) return false;
    if (embolden_) FT_GlyphSlot_Embolden(face_->glyph);
    return true;
}

int TextRenderer::advance() const {
    return static_cast<int>((face_->glyph->advance.x + 32) >> 6);
}

int TextRenderer::width(std::u16string_view text) {
    if (!face_) return 0;
    int total = 0;
    forEachCodePoint(text, [&](char32_t cp) {
        if (loadGlyph(cp)) total += advance();
    });
    return total;
}

void TextRenderer::blitGlyph(MonoBitmap& target, int penX, int baseline) const {
    const FT_Bitmap& bitmap = face_->glyph->bitmap;
    const int left = penX + face_->glyph->bitmap_left;
    const int top = baseline - face_->glyph->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const unsigned char* line = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
        for (unsigned col = 0; col < bitmap.width; ++col) {
            const bool ink = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                 ? (line[col / 8] & (0x80 >> (col % 8))) != 0
                                 : line[col] >= 128;
            if (ink) target.setInk(left + static_cast<int>(col), top + static_cast<int>(row), true);
        }
    }
}

void TextRenderer::draw(MonoBitmap& target, int x, int y, std::u16string_view text, bool opaque) {
    if (!face_) return;
    const int total = width(text);
    if (opaque) target.fill(x, y, total, cellHeight(), false);
    const int baseline = y + ascent_;
    int pen = x;
    forEachCodePoint(text, [&](char32_t cp) {
        if (!loadGlyph(cp)) return;
        if (face_->glyph->format == FT_GLYPH_FORMAT_BITMAP ||
            FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_MONO) == 0)
            blitGlyph(target, pen, baseline);
        pen += advance();
    });
    if (underlineHeight_ > 0) target.fill(x, y + underlineTop_, total, underlineHeight_, true);
    if (strikeHeight_ > 0) target.fill(x, y + strikeTop_, total, strikeHeight_, true);
}

}  // namespace plat::detail
