#pragma once
#include <filesystem>
#include <optional>
#include <string_view>
#include "platform/base/export.h"

// Windows-shaped paths of the suite ("C:\ProgramData\Brantomel\...") and the files they name in the prefix.
namespace plat {

// Maps a drive path to the native path in the prefix: drive X is <prefix>/drive_x, components are split at
// '\' and '/', empty components (a doubled backslash) and "." are dropped, and ".." goes up at most to
// the drive's root, as on the platform, so no path leaves its drive. Case is kept.
// Nothing (std::nullopt) for anything that is not a drive path (relative, UNC, device "\\?\" paths), for a
// component holding a 0 character, and when the prefix is unknown. Any thread.
PLAT_API std::optional<std::filesystem::path> nativePath(std::u16string_view virtualPath);

}  // namespace plat
