#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>
#include "platform/base/export.h"
#include "platform/base/mutex.h"

namespace plat::detail {

// What a face at one size and style measures: the cell and the lines, in pixels.
struct FaceMetrics {
    long em = 0;
    int ascent = 0;
    int descent = 0;
    int letterAscent = 0;
    int letterDescent = 0;
    int underlineTop = 0;
    int underlineHeight = 0;
    int strikeTop = 0;
    int strikeHeight = 0;
};

// One hinted glyph: its rounded advance and, once it was drawn, its ink.
struct CachedGlyph {
    bool loaded = false;  // false: the face has no such glyph (it measures 0 and draws nothing)
    int advance = 0;
    bool rendered = false;  // the ink below is known
    bool drawable = false;  // false: rendering failed, the glyph only moves the pen
    int left = 0;           // from the pen
    int top = 0;            // above the baseline
    int width = 0;
    int rows = 0;
    std::vector<unsigned char> ink;  // rows x width, 1 for ink
};

// The measures and glyphs of the faces drawn so far in this process, so a device context made for one
// refresh of a page neither opens the face again nor hints its glyphs again. Faces are named by the font
// file as it is on disk (path, face index, size, change time), so a replaced file is read afresh. Each
// table holds a bounded number and is emptied when it is full. Any thread.
class PLAT_API GlyphCache final {
  public:
    static constexpr std::size_t kFaceCapacity = 256;
    static constexpr std::size_t kGlyphCapacity = 8192;

    static GlyphCache& instance();

    std::optional<FaceMetrics> metrics(const std::string& face);
    void keepMetrics(const std::string& face, const FaceMetrics& metrics);

    // A number for a face at one size and style, the same for as long as this process runs.
    std::uint64_t styleId(const std::string& style);
    std::shared_ptr<const CachedGlyph> glyph(std::uint64_t style, char32_t codePoint);
    void keepGlyph(std::uint64_t style, char32_t codePoint, std::shared_ptr<const CachedGlyph> glyph);

    // Forgets the measures and glyphs kept so far; the next drawing opens its faces again.
    void clear();

  private:
    struct GlyphKey {
        std::uint64_t style;
        char32_t codePoint;
        bool operator==(const GlyphKey&) const = default;
    };
    struct GlyphKeyHash {
        std::size_t operator()(const GlyphKey& key) const noexcept {
            return std::hash<std::uint64_t>()(key.style * 0x9E3779B97F4A7C15ull ^ key.codePoint);
        }
    };

    Mutex mutex_;
    std::unordered_map<std::string, FaceMetrics> metrics_ PLAT_GUARDED_BY(mutex_);
    std::unordered_map<std::string, std::uint64_t> styles_ PLAT_GUARDED_BY(mutex_);
    std::uint64_t nextStyle_ PLAT_GUARDED_BY(mutex_) = 1;
    std::unordered_map<GlyphKey, std::shared_ptr<const CachedGlyph>, GlyphKeyHash> glyphs_
        PLAT_GUARDED_BY(mutex_);
};

}  // namespace plat::detail
