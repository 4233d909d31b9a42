#pragma once
#include <ft2build.h>
#include FT_FREETYPE_H
#include "platform/base/unique.h"

// Owners of FreeType's library and face objects. A library and its faces are used by one thread at a time.
namespace plat {

struct FtLibraryTraits {
    static FT_Library invalid() noexcept { return nullptr; }
    static void close(FT_Library library) noexcept { FT_Done_FreeType(library); }
};
struct FtFaceTraits {
    static FT_Face invalid() noexcept { return nullptr; }
    static void close(FT_Face face) noexcept { FT_Done_Face(face); }
};
using UniqueFtLibrary = Unique<FT_Library, FtLibraryTraits>;
using UniqueFtFace = Unique<FT_Face, FtFaceTraits>;

// A fresh library; invalid when FreeType cannot start.
inline UniqueFtLibrary openFtLibrary() {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return UniqueFtLibrary();
    return UniqueFtLibrary(library);
}

}  // namespace plat
