#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include "platform/graphics/font_resolver.h"
#include "platform/graphics/freetype_owners.h"
#include "platform/graphics/gdi.h"
#include "platform/graphics/glyph_cache.h"
#include "platform/graphics/mono_bitmap.h"

namespace plat::detail {

// Measures and draws text of one font description with FreeType: hinted monochrome glyphs, ink only.
// A device context owns one, with its own FreeType library, so two threads drawing on two device
// contexts never share FreeType state. Owner thread only. What a face measures and its glyphs are shared
// through the process's glyph cache, so a face is opened only for a glyph no device context drew before.
//
// The cell is ascent + descent from the face's OS/2 win metrics (hhea when the face has none), scaled to
// the em height and rounded; the LCD pages are laid out for exactly that cell.
class TextRenderer final {
  public:
    TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // Takes the font for the calls that follow; false when no face could be loaded (text then measures
    // 0 x 0 and draws nothing).
    bool select(const LOGFONTW& font);

    int cellHeight() const { return selectedOk_ ? ascent_ + descent_ : 0; }
    int ascent() const { return selectedOk_ ? ascent_ : 0; }
    long emHeight() const { return selectedOk_ ? em_ : 0; }
    // How far the face's letters reach above and below the baseline: its typographic ascender and
    // descender, rounded away from the baseline.
    int letterAscent() const { return selectedOk_ ? letterAscent_ : 0; }
    int letterDescent() const { return selectedOk_ ? letterDescent_ : 0; }
    // The family of the face drawn, which is another than the description's when it was substituted.
    const std::string& family() const { return file_.family; }
    // The sum of the rounded advances of the text's code points.
    int width(std::u16string_view text);
    // Draws with the cell's top at y; with `opaque` the cell behind the text is whitened first.
    void draw(MonoBitmap& target, int x, int y, std::u16string_view text, bool opaque);

  private:
    FT_Face openFace(const std::string& path, int index);
    // Measures the selected face at the font's size into the fields below; false when it cannot be used.
    bool measureFace(const LOGFONTW& font);
    // Opens the selected face at its size and style, once per selection; false when it cannot be.
    bool prepareFace();
    // The glyph of the code point in the selected style, from the process's cache or made now (with its
    // ink when `withInk`).
    std::shared_ptr<const CachedGlyph> glyph(char32_t codePoint, bool withInk);
    // Loads the glyph of the code point into the face's slot with the font's style; false when none.
    bool loadGlyph(char32_t codePoint);
    int advance() const;

    UniqueFtLibrary library_;
    std::map<std::pair<std::string, int>, UniqueFtFace> faces_;  // every face opened so far
    LOGFONTW selected_{};                                        // the description of the selection
    bool selectedOk_ = false;
    FontFile file_;            // the selected face's file
    std::uint64_t style_ = 0;  // the selected face, size and style in the glyph cache
    long em_ = 0;
    bool prepared_ = false;   // prepareFace ran for this selection
    FT_Face face_ = nullptr;  // the selected face, once prepared
    bool embolden_ = false;
    bool italic_ = false;
    int ascent_ = 0;
    int descent_ = 0;
    int letterAscent_ = 0;
    int letterDescent_ = 0;
    int underlineTop_ = 0;  // from the cell's top
    int underlineHeight_ = 0;
    int strikeTop_ = 0;
    int strikeHeight_ = 0;
};

}  // namespace plat::detail
