/*
 * Measures and draws text in one selected font with FreeType, sharing measurements and glyphs with
 * other renderers through the process's glyph cache. select resolves the description to a font
 * file, then takes its metrics from the cache or measures the face once and stores them, and
 * derives a style id that keys the cached glyphs. The face itself opens lazily in prepareFace, at
 * the em size with any italic shear, and only when a glyph is missing from the cache. width sums
 * advances without rendering; draw renders ink at the baseline and lays the underline and strike
 * bars over the whole run. Neither does anything until a select succeeds.
 */
#include "platform/graphics/text_renderer.h"

#include FT_SYNTHESIS_H
#include <sys/stat.h>
#include FT_TRUETYPE_TABLES_H
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include "platform/base/utf.h"
#include "platform/graphics/font_resolver.h"

namespace plat::detail {
namespace {

// kDefaultEm is the em used for a height of 0; every em is clamped to 1..kLargestEm.
constexpr long kDefaultEm = 12;
constexpr long kLargestEm = 1000;
// The slant of a synthesised italic: x shifts by about a fifth of y, in 16.16.
constexpr FT_Fixed kItalicShear = 0x0366A;

// Rounds to the nearest pixel: 1900 units at em 12 with 2048 units per em gives 11.13, so 11.
int scaled(long fontUnits, long em, long unitsPerEm) {
    return static_cast<int>(std::lround(static_cast<double>(fontUnits) * em / unitsPerEm));
}

// Rounded away from the baseline, for extents that must hold the ink.
int scaledUp(long fontUnits, long em, long unitsPerEm) {
    // Negative extents count as 0, so the ceiling division never goes below 0: 1900 units at em 12
    // over 2048 is 22800, plus 2047, divided by 2048, giving 12.
    const long long product = static_cast<long long>(std::max(fontUnits, 0L)) * em;
    return static_cast<int>((product + unitsPerEm - 1) / unitsPerEm);
}

// Only height, weight, italic, underline, strike-out and face name are compared; a description
// that differs only in other fields keeps the current selection.
bool sameFont(const LOGFONTW& a, const LOGFONTW& b) {
    return a.lfHeight == b.lfHeight && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
           a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut &&
           std::memcmp(a.lfFaceName, b.lfFaceName, sizeof a.lfFaceName) == 0;
}

std::u16string_view faceName(const LOGFONTW& font) {
    const std::u16string_view all(font.lfFaceName, LF_FACESIZE);
    // The name ends at the first NUL or fills all LF_FACESIZE units; when there is no NUL, find
    // gives npos and min picks the full size.
    return all.substr(0, std::min(all.find(u'\0'), all.size()));
}

template <class Visit>
void forEachCodePoint(std::u16string_view text, Visit visit) {
    // Steps by the unit count codePointAt reports for each code point, so no unit is visited
    // twice.
    for (std::size_t i = 0; i < text.size();) {
        const CodePoint cp = codePointAt(text, i);
        visit(cp.value);
        i += cp.units;
    }
}

// The font file as it is on disk now; a file replaced or changed is another face to the glyph cache.
std::string fileIdentity(const std::string& path) {
    struct stat st {};
    // When stat fails, the path alone serves as the identity.
    if (::stat(path.c_str(), &st) != 0) return path;
    // Device, inode, size and nanosecond modification time together give a replaced or rewritten
    // file a new key.
    return path + '\n' + std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' +
           std::to_string(st.st_size) + ':' + std::to_string(st.st_mtim.tv_sec) + '.' +
           std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace

// library_ may be empty; select then refuses every font.
TextRenderer::TextRenderer() : library_(openFtLibrary()) {}

FT_Face TextRenderer::openFace(const std::string& path, int index) {
    // operator[] inserts an empty slot, so a face that failed to open is tried again on the next
    // call; opened faces live as long as the renderer.
    auto& slot = faces_[{path, index}];
    if (!slot) {
        FT_Face raw = nullptr;
        if (FT_New_Face(library_.get(), path.c_str(), index, &raw) == 0) slot.reset(raw);
    }
    return slot.get();
}

bool TextRenderer::select(const LOGFONTW& font) {
    // Reselecting the same description keeps everything, including the prepared face.
    if (selectedOk_ && sameFont(font, selected_)) return true;
    // Cleared before any step can fail, so a failed select leaves width and draw inert and forces
    // prepareFace to run again for the new size.
    selectedOk_ = false;
    prepared_ = false;
    face_ = nullptr;
    if (!library_) return false;
    const auto file = resolveFontFile(faceName(font), font.lfWeight);
    if (!file) return false;
    file_ = *file;
    italic_ = font.lfItalic != 0;
    embolden_ = file->syntheticBold;

    GlyphCache& cache = GlyphCache::instance();
    // The metrics key adds the height and the u/s flags because underline and strike heights are 0
    // unless requested; italic is left out because nothing measured depends on it.
    const std::string face = fileIdentity(file->path) + '\n' + std::to_string(file->index);
    const std::string sized = face + '\n' + std::to_string(font.lfHeight) + (font.lfUnderline ? "u" : "") +
                              (font.lfStrikeOut ? "s" : "");
    // A cache hit leaves the face unopened; it opens later only if a glyph is missing.
    if (const auto kept = cache.metrics(sized)) {
        em_ = kept->em;
        ascent_ = kept->ascent;
        descent_ = kept->descent;
        letterAscent_ = kept->letterAscent;
        letterDescent_ = kept->letterDescent;
        underlineTop_ = kept->underlineTop;
        underlineHeight_ = kept->underlineHeight;
        strikeTop_ = kept->strikeTop;
        strikeHeight_ = kept->strikeHeight;
    } else {
        if (!measureFace(font)) return false;
        cache.keepMetrics(sized, {em_, ascent_, descent_, letterAscent_, letterDescent_, underlineTop_,
                                  underlineHeight_, strikeTop_, strikeHeight_});
    }
    // The glyph style keys on em_ rather than lfHeight, so two heights that round to the same em
    // share glyphs.
    style_ = cache.styleId(face + '\n' + std::to_string(em_) + (italic_ ? "i" : "") + (embolden_ ? "b" : ""));
    selected_ = font;
    selectedOk_ = true;
    return true;
}

bool TextRenderer::measureFace(const LOGFONTW& font) {
    FT_Face face = openFace(file_.path, file_.index);
    // Bitmap-only faces are refused, and so is a zero units-per-em, which the scaling below
    // divides by.
    if (!face || !FT_IS_SCALABLE(face) || face->units_per_EM == 0) return false;

    const long unitsPerEm = face->units_per_EM;
    long winAscent = face->ascender, winDescent = -face->descender;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // An OS/2 table with version 0xFFFF is treated as if there were none.
    if (os2 && os2->version != 0xFFFF) winAscent = os2->usWinAscent, winDescent = os2->usWinDescent;
    if (winAscent + winDescent <= 0) return false;

    // A negative height is the em itself; a positive one is the cell height: 16 with 2048 units
    // per em and win metrics 1900 + 500 gives 16 × 2048 / 2400 = 13.65, so em 14; 0 keeps the
    // default.
    long em = kDefaultEm;
    if (font.lfHeight < 0) em = -static_cast<long>(font.lfHeight);
    if (font.lfHeight > 0)
        em = std::lround(static_cast<double>(font.lfHeight) * unitsPerEm / (winAscent + winDescent));
    em = std::clamp(em, 1L, kLargestEm);
    em_ = em;
    // em_ must already be set, since prepareFace sets the pixel size from it.
    if (!prepareFace()) return false;
    ascent_ = scaled(winAscent, em, unitsPerEm);
    descent_ = scaled(winDescent, em, unitsPerEm);
    long letterAscent = face->ascender, letterDescent = -face->descender;
    // The typographic ascender is used only when it is positive.
    if (os2 && os2->version != 0xFFFF && os2->sTypoAscender > 0)
        letterAscent = os2->sTypoAscender, letterDescent = -os2->sTypoDescender;
    letterAscent_ = scaledUp(letterAscent, em, unitsPerEm);
    letterDescent_ = scaledUp(letterDescent, em, unitsPerEm);

    underlineHeight_ = font.lfUnderline ? std::max(1, scaled(face->underline_thickness, em, unitsPerEm)) : 0;
    // underline_position is negative below the baseline, so negating it gives the distance down;
    // subtracting half the height centres the bar there.
    underlineTop_ = ascent_ + scaled(-face->underline_position, em, unitsPerEm) - underlineHeight_ / 2;
    // Keeps the bar at least one row below the baseline and inside the cell; with ascent 11,
    // descent 3 and height 1 the top stays within 12..13, and the min wins if the two bounds
    // cross.
    underlineTop_ = std::min(std::max(underlineTop_, ascent_ + 1), ascent_ + descent_ - underlineHeight_);
    // Without an OS/2 table, the strike sits a quarter em above the baseline with the underline's
    // thickness.
    const long strikePosition = os2 && os2->version != 0xFFFF ? os2->yStrikeoutPosition : unitsPerEm / 4;
    const long strikeSize = os2 && os2->version != 0xFFFF ? os2->yStrikeoutSize : face->underline_thickness;
    strikeHeight_ = font.lfStrikeOut ? std::max(1, scaled(strikeSize, em, unitsPerEm)) : 0;
    strikeTop_ = ascent_ - scaled(strikePosition, em, unitsPerEm);
    return true;
}

bool TextRenderer::prepareFace() {
    // Runs once per selection; later calls repeat the first result through face_.
    if (prepared_) return face_ != nullptr;
    prepared_ = true;
    FT_Face face = openFace(file_.path, file_.index);
    if (!face || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em_)) != 0) return false;
    FT_Matrix shear{0x10000, kItalicShear, 0, 0x10000};
    // A null transform clears any shear that an earlier italic selection left on the same shared
    // face.
    FT_Set_Transform(face, italic_ ? &shear : nullptr, nullptr);
    face_ = face;
    return true;
}

bool TextRenderer::loadGlyph(char32_t codePoint) {
    // Embedded bitmaps cannot be sheared, so an italic always comes from the outline.
    const FT_Int32 flags = FT_LOAD_TARGET_MONO | (italic_ ? FT_LOAD_NO_BITMAP : 0);
    if (FT_Load_Char(face_, codePoint, flags) != 0) return false;
    // Emboldened in the slot, so the rendering that follows includes it.
    if (embolden_) FT_GlyphSlot_Embolden(face_->glyph);
    return true;
}

int TextRenderer::advance() const {
    // Advances are 26.6 fixed point; adding 32 rounds to the nearest pixel: 460 becomes 492 >> 6 =
    // 7.
    return static_cast<int>((face_->glyph->advance.x + 32) >> 6);
}

std::shared_ptr<const CachedGlyph> TextRenderer::glyph(char32_t codePoint, bool withInk) {
    GlyphCache& cache = GlyphCache::instance();
    // A glyph cached without ink serves width; draw needs a rendered one, so a glyph that width
    // made is rebuilt here.
    if (auto kept = cache.glyph(style_, codePoint); kept && (kept->rendered || !withInk)) return kept;
    auto made = std::make_shared<CachedGlyph>();
    // Returns a fresh glyph that is not kept, so a later call tries the face again.
    if (!prepareFace()) return made;  // nothing to keep: the face may open another time
    made->loaded = loadGlyph(codePoint);
    // A glyph the face lacks has no ink to wait for.
    made->rendered = !made->loaded || withInk;
    if (made->loaded) {
        made->advance = advance();
        // Embedded bitmaps are already rendered; when rendering fails, the glyph keeps its advance
        // but has no ink.
        if (withInk && (face_->glyph->format == FT_GLYPH_FORMAT_BITMAP ||
                        FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_MONO) == 0)) {
            const FT_Bitmap& bitmap = face_->glyph->bitmap;
            made->drawable = true;
            made->left = face_->glyph->bitmap_left;
            made->top = face_->glyph->bitmap_top;
            made->width = static_cast<int>(bitmap.width);
            made->rows = static_cast<int>(bitmap.rows);
            made->ink.resize(static_cast<std::size_t>(bitmap.width) * bitmap.rows);
            for (unsigned row = 0; row < bitmap.rows; ++row) {
                const unsigned char* line = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
                // Mono bitmaps pack eight pixels per byte, most significant bit first; other pixel
                // modes are thresholded at 128.
                for (unsigned col = 0; col < bitmap.width; ++col)
                    made->ink[static_cast<std::size_t>(row) * bitmap.width + col] =
                        bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? (line[col / 8] & (0x80 >> (col % 8))) != 0
                                                                : line[col] >= 128;
            }
        }
    }
    // Kept even when the face lacks the glyph, so it is not looked up again.
    cache.keepGlyph(style_, codePoint, made);
    return made;
}

int TextRenderer::width(std::u16string_view text) {
    if (!selectedOk_) return 0;
    int total = 0;
    forEachCodePoint(text, [&](char32_t cp) { total += glyph(cp, false)->advance; });
    return total;
}

void TextRenderer::draw(MonoBitmap& target, int x, int y, std::u16string_view text, bool opaque) {
    if (!selectedOk_) return;
    // The total is taken first, without ink, for the opaque fill and the full-length bars.
    const int total = width(text);
    if (opaque) target.fill(x, y, total, cellHeight(), false);
    const int baseline = y + ascent_;
    int pen = x;
    forEachCodePoint(text, [&](char32_t cp) {
        const std::shared_ptr<const CachedGlyph> g = glyph(cp, true);
        // A glyph the face lacks draws nothing and moves the pen by nothing.
        if (!g->loaded) return;
        if (g->drawable) {
            const int left = pen + g->left;
            // bitmap_top counts rows above the baseline, so the glyph's top row sits that far
            // above it.
            const int top = baseline - g->top;
            for (int row = 0; row < g->rows; ++row)
                for (int col = 0; col < g->width; ++col)
                    if (g->ink[static_cast<std::size_t>(row * g->width + col)])
                        target.setInk(left + col, top + row, true);
        }
        pen += g->advance;
    });
    // The bars span the measured width, with their tops measured from the cell's top at y.
    if (underlineHeight_ > 0) target.fill(x, y + underlineTop_, total, underlineHeight_, true);
    if (strikeHeight_ > 0) target.fill(x, y + strikeTop_, total, strikeHeight_, true);
}

}  // namespace plat::detail
