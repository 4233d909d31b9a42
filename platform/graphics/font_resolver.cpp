#include "platform/graphics/font_resolver.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <algorithm>
#include <map>
#include <utility>
#include <vector>
#include "platform/base/mutex.h"
#include "platform/base/unique.h"
#include "platform/base/utf.h"
#include "platform/files/virtual_path.h"
#include "platform/graphics/freetype_owners.h"

namespace plat {
namespace {

// Only the Debian font folders are scanned, and the user's own fontconfig files are never read, so a
// page looks the same on every machine that has the packages. The caches are the usual ones: the
// system's, kept by the packages, and the user's for whatever is missing there.
constexpr const char* kFontConfig = R"(<?xml version="1.0"?>
<fontconfig>
  <dir>/usr/share/fonts</dir>
  <cachedir>/var/cache/fontconfig</cachedir>
  <cachedir prefix="xdg">fontconfig</cachedir>
  <alias binding="same"><family>Calibri</family><accept><family>Carlito</family></accept></alias>
  <alias binding="same"><family>Malgun Gothic</family><accept><family>NanumGothic</family></accept></alias>
  <alias binding="same"><family>SimSun</family><accept><family>AR PL UMing CN</family></accept></alias>
  <match target="pattern">
    <edit name="family" mode="append_last" binding="weak"><string>DejaVu Sans</string></edit>
  </match>
</fontconfig>
)";

struct FcConfigTraits {
    static FcConfig* invalid() noexcept { return nullptr; }
    static void close(FcConfig* config) noexcept { FcConfigDestroy(config); }
};
struct FcPatternTraits {
    static FcPattern* invalid() noexcept { return nullptr; }
    static void close(FcPattern* pattern) noexcept { FcPatternDestroy(pattern); }
};
using UniqueFcConfig = Unique<FcConfig*, FcConfigTraits>;
using UniqueFcPattern = Unique<FcPattern*, FcPatternTraits>;

struct PrivateFace {
    int index;
    std::string family;  // ASCII lower case, for matching
    std::string familyAsGiven;
    bool bold;
};

struct PrivateFile {
    std::string path;
    int count;  // adds not yet matched by a remove
    std::vector<PrivateFace> faces;
};

std::string lowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// The process's font state: fontconfig is not safe to use from several threads, and the private table is
// shared by every device context.
class FontRegistry final {
  public:
    static FontRegistry& instance() {
        static FontRegistry registry;
        return registry;
    }

    int add(const std::string& path) {
        MutexLock lock(mutex_);
        if (auto* file = find(path)) return ++file->count, static_cast<int>(file->faces.size());
        std::vector<PrivateFace> faces = readFaces(path);
        if (faces.empty()) return 0;
        files_.push_back({path, 1, std::move(faces)});
        return static_cast<int>(files_.back().faces.size());
    }

    bool remove(const std::string& path) {
        MutexLock lock(mutex_);
        auto it =
            std::find_if(files_.begin(), files_.end(), [&](const PrivateFile& f) { return f.path == path; });
        if (it == files_.end()) return false;
        if (--it->count == 0) files_.erase(it);
        return true;
    }

    std::optional<FontFile> resolve(const std::string& face, bool bold) {
        MutexLock lock(mutex_);
        if (auto found = resolvePrivate(lowerAscii(face), bold)) return found;
        return resolveSystem(face, bold);
    }

  private:
    FontRegistry() = default;

    PrivateFile* find(const std::string& path) PLAT_REQUIRES(mutex_) {
        for (PrivateFile& f : files_)
            if (f.path == path) return &f;
        return nullptr;
    }

    // Called with mutex_ held: a library of its own, since every device context keeps its own.
    static std::vector<PrivateFace> readFaces(const std::string& path) {
        std::vector<PrivateFace> faces;
        const UniqueFtLibrary library = openFtLibrary();
        if (!library) return faces;
        FT_Long count = 1;
        for (FT_Long i = 0; i < count; ++i) {
            FT_Face raw = nullptr;
            if (FT_New_Face(library.get(), path.c_str(), i, &raw) != 0) return {};
            const UniqueFtFace face(raw);
            count = face.get()->num_faces;
            const std::string family = face.get()->family_name ? face.get()->family_name : "";
            faces.push_back({static_cast<int>(i), lowerAscii(family), family,
                             (face.get()->style_flags & FT_STYLE_FLAG_BOLD) != 0});
        }
        return faces;
    }

    std::optional<FontFile> resolvePrivate(const std::string& family, bool bold) const PLAT_REQUIRES(mutex_) {
        std::optional<FontFile> any;
        for (const PrivateFile& file : files_) {
            for (const PrivateFace& face : file.faces) {
                if (face.family != family) continue;
                if (face.bold == bold) return FontFile{file.path, face.index, face.familyAsGiven, false};
                if (!any || !face.bold)
                    any = FontFile{file.path, face.index, face.familyAsGiven, bold && !face.bold};
            }
        }
        return any;
    }

    // The font set is built once, so a family's match stays what it was: each is asked of fontconfig
    // once. Drawing a page resolves every line's font, and a match costs more than drawing the line.
    std::optional<FontFile> resolveSystem(const std::string& family, bool bold) PLAT_REQUIRES(mutex_) {
        const auto key = std::make_pair(family, bold);
        if (const auto kept = systemMatches_.find(key); kept != systemMatches_.end()) return kept->second;
        std::optional<FontFile> match = matchSystem(family, bold);
        systemMatches_.emplace(key, match);
        return match;
    }

    // Every fontconfig call stays under mutex_: the library is not safe to use from several threads.
    std::optional<FontFile> matchSystem(const std::string& family, bool bold) PLAT_REQUIRES(mutex_) {
        if (!config_ && !configFailed_) {
            config_.reset(FcConfigCreate());
            if (!config_ ||
                !FcConfigParseAndLoadFromMemory(config_.get(), reinterpret_cast<const FcChar8*>(kFontConfig),
                                                FcTrue) ||
                !FcConfigBuildFonts(config_.get())) {
                config_.reset();
                configFailed_ = true;
            }
        }
        if (!config_) return std::nullopt;
        const UniqueFcPattern pattern(FcPatternCreate());
        if (!pattern) return std::nullopt;
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
        FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
        if (!FcConfigSubstitute(config_.get(), pattern.get(), FcMatchPattern)) return std::nullopt;
        FcDefaultSubstitute(pattern.get());
        FcResult result = FcResultNoMatch;
        const UniqueFcPattern match(FcFontMatch(config_.get(), pattern.get(), &result));
        if (!match) return std::nullopt;
        FcChar8* file = nullptr;
        FcChar8* matchedFamily = nullptr;
        int index = 0;
        int weight = FC_WEIGHT_REGULAR;
        if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
        FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
        FcPatternGetInteger(match.get(), FC_WEIGHT, 0, &weight);
        FcPatternGetString(match.get(), FC_FAMILY, 0, &matchedFamily);
        return FontFile{reinterpret_cast<const char*>(file), index,
                        matchedFamily ? reinterpret_cast<const char*>(matchedFamily) : "",
                        bold && weight < FC_WEIGHT_DEMIBOLD};
    }

    Mutex mutex_;
    std::vector<PrivateFile> files_ PLAT_GUARDED_BY(mutex_);  // in the order they were added
    UniqueFcConfig config_ PLAT_GUARDED_BY(mutex_);           // built on first use
    bool configFailed_ PLAT_GUARDED_BY(mutex_) = false;
    std::map<std::pair<std::string, bool>, std::optional<FontFile>> systemMatches_ PLAT_GUARDED_BY(mutex_);
};

std::optional<std::string> nativeFontPath(std::u16string_view drivePath) {
    const auto native = nativePath(drivePath);
    if (!native) return std::nullopt;
    return native->string();
}

}  // namespace

std::optional<FontFile> resolveFontFile(std::u16string_view faceName, LONG weight) {
    return FontRegistry::instance().resolve(toUtf8(faceName), weight >= 600);
}

namespace detail {

int addPrivateFontFile(std::u16string_view drivePath) {
    const auto path = nativeFontPath(drivePath);
    return path ? FontRegistry::instance().add(*path) : 0;
}

bool removePrivateFontFile(std::u16string_view drivePath) {
    const auto path = nativeFontPath(drivePath);
    return path && FontRegistry::instance().remove(*path);
}

}  // namespace detail
}  // namespace plat
