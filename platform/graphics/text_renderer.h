#pragma once
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include "platform/graphics/freetype_owners.h"
#include "platform/graphics/gdi.h"
#include "platform/graphics/mono_bitmap.h"

namespace plat::detail {

// Measures and draws text of one font description with FreeType: hinted monochrome glyphs, ink only.
// A device context owns one, with its own FreeType library, so two threads drawing on two device
// contexts never share FreeType state. Owner thread only.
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

    int cellHeight() const { return face_ ? ascent_ + descent_ : 0; }
    // The sum of the rounded advances of the text's code points.
    int width(std::u16string_view text);
    // Draws with the cell's top at y; with `opaque` the cell behind the text is whitened first.
    void draw(MonoBitmap& target, int x, int y, std::u16string_view text, bool opaque);

  private:
    FT_Face openFace(const std::string& path, int index);
    // Loads the glyph of the code point into the face's slot with the font's style; false when none.
    bool loadGlyph(char32_t codePoint);
    int advance() const;
    void blitGlyph(MonoBitmap& target, int penX, int baseline) const;

    UniqueFtLibrary library_;
    std::map<std::pair<std::string, int>, UniqueFtFace> faces_;  // every face opened so far
    LOGFONTW selected_{};                                        // the description of face_
    FT_Face face_ = nullptr;
    bool embolden_ = false;
    bool italic_ = false;
    int ascent_ = 0;
    int descent_ = 0;
    int underlineTop_ = 0;  // from the cell's top
    int underlineHeight_ = 0;
    int strikeTop_ = 0;
    int strikeHeight_ = 0;
};

}  // namespace plat::detail
