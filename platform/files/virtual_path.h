#pragma once
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>
#include "platform/base/export.h"

// Windows-shaped paths of the suite ("C:\ProgramData\Brantomel\...") and the files they name in the prefix.
namespace plat {

// Maps a drive path to the native path in the prefix: drive X is <prefix>/drive_x, components are split at
// '\' and '/', empty components (a doubled backslash) and "." are dropped, and ".." goes up at most to
// the drive's root, as on the platform, so no path leaves its drive. Case is kept.
// Nothing (std::nullopt) for anything that is not a drive path (relative, UNC, device "\\?\" paths), for a
// component holding a 0 character, and when the prefix is unknown. Any thread.
PLAT_API std::optional<std::filesystem::path> nativePath(std::u16string_view virtualPath);

// What ".." at a drive's root does: stays at the root, as on the platform, or refuses the path.
enum class AboveRoot { Clamp, Refuse };

// A drive path taken apart as nativePath takes it: the drive letter in lower case and the components,
// which point into the path given.
struct DrivePathParts {
    char drive = 0;
    std::vector<std::u16string_view> components;
};

// Nothing for what nativePath refuses, and with AboveRoot::Refuse for a ".." that would climb above the
// drive's root. Any thread.
PLAT_API std::optional<DrivePathParts> splitDrivePath(std::u16string_view virtualPath, AboveRoot aboveRoot);

}  // namespace plat
