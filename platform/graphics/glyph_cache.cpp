/*
 * One process-wide cache behind one mutex keeps face metrics by face name and gives each style
 * name a number. It keeps glyphs by that number and a code point. A full table is emptied whole
 * rather than trimmed. clear drops metrics and glyphs but keeps the style numbers, so a number
 * never comes to mean another style.
 */
#include "platform/graphics/glyph_cache.h"

#include <utility>

namespace plat::detail {

GlyphCache& GlyphCache::instance() {
    static GlyphCache* const cache = new GlyphCache();  // never destroyed: drawing may outlive statics
    return *cache;
}

std::optional<FaceMetrics> GlyphCache::metrics(const std::string& face) {
    MutexLock lock(mutex_);
    const auto it = metrics_.find(face);
    if (it == metrics_.end()) return std::nullopt;
    return it->second;
}

void GlyphCache::keepMetrics(const std::string& face, const FaceMetrics& metrics) {
    MutexLock lock(mutex_);
    // Once emptied, the next lookups miss and the caller measures the face again.
    if (metrics_.size() >= kFaceCapacity) metrics_.clear();
    metrics_[face] = metrics;
}

std::uint64_t GlyphCache::styleId(const std::string& style) {
    MutexLock lock(mutex_);
    // Numbers are never given twice, so emptying the table cannot make one face's glyphs another's.
    if (styles_.size() >= kFaceCapacity && !styles_.count(style)) styles_.clear();
    const auto [it, added] = styles_.try_emplace(style, nextStyle_);
    if (added) ++nextStyle_;
    return it->second;
}

std::shared_ptr<const CachedGlyph> GlyphCache::glyph(std::uint64_t style, char32_t codePoint) {
    MutexLock lock(mutex_);
    const auto it = glyphs_.find({style, codePoint});
    // Shared ownership lets a caller keep using a glyph after the table has dropped it.
    return it == glyphs_.end() ? nullptr : it->second;
}

void GlyphCache::keepGlyph(std::uint64_t style, char32_t codePoint,
                           std::shared_ptr<const CachedGlyph> glyph) {
    MutexLock lock(mutex_);
    if (glyphs_.size() >= kGlyphCapacity) glyphs_.clear();
    glyphs_[{style, codePoint}] = std::move(glyph);
}

void GlyphCache::clear() {
    MutexLock lock(mutex_);
    metrics_.clear();
    glyphs_.clear();
}

}  // namespace plat::detail
