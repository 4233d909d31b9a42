#pragma once
#include <optional>
#include <string>
#include <string_view>
#include "platform/base/export.h"
#include "platform/base/types.h"

// Which font file a face name comes to. Fonts private to the process are looked at first, by family name
// (ASCII case ignored); then fontconfig, through a configuration of our own rather than the user's, which
// maps the faces the suite names to Debian font packages: "Calibri" to Carlito, "Malgun Gothic" to
// NanumGothic, "SimSun" to AR PL UMing (a Ming face with bitmaps drawn for the small sizes the LCD pages
// use), and anything else to DejaVu Sans.
namespace plat {

struct FontFile {
    std::string path;            // native path of the file
    int index = 0;               // face index inside the file
    std::string family;          // the face's family name as the file gives it
    bool syntheticBold = false;  // bold was asked for, but the family has no bold face
};

// The face for `faceName` at `weight` (600 and above ask for the bold face); none when no font can be
// found at all. Any thread: fontconfig and the private font table are used under one lock.
PLAT_API std::optional<FontFile> resolveFontFile(std::u16string_view faceName, LONG weight);

namespace detail {

// The counted private font table behind AddFontResourceExW and RemoveFontResourceExW. The add answers the
// number of faces in the file (0 when it is not a font, nothing is counted then); the remove is false
// when the file was not added.
int addPrivateFontFile(std::u16string_view drivePath);
bool removePrivateFontFile(std::u16string_view drivePath);

}  // namespace detail
}  // namespace plat
