/*
 * Splits a drive path into its lower-case drive letter and cleaned components, then joins them
 * under the prefix root as drive_<letter>, with each component converted to UTF-8.
 */
#include "platform/files/virtual_path.h"

#include <string>
#include <vector>
#include "platform/base/utf.h"
#include "platform/files/prefix.h"

namespace plat {

std::optional<DrivePathParts> splitDrivePath(std::u16string_view path, AboveRoot aboveRoot) {
    const bool drive = path.size() >= 2 && path[1] == u':' &&
                       ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
    if (!drive) return std::nullopt;
    // OR with 0x20 lowers an ASCII capital and leaves a lower-case letter as it is: 'C' becomes
    // 'c'.
    DrivePathParts parts{static_cast<char>(path[0] | 0x20), {}};
    std::u16string_view rest = path.substr(2);
    while (!rest.empty()) {
        const std::size_t cut = rest.find_first_of(u"\\/");
        const std::u16string_view part = rest.substr(0, cut);
        // A trailing separator leaves rest empty and ends the loop, so "C:\a\" gives the one
        // component "a".
        rest = cut == std::u16string_view::npos ? std::u16string_view() : rest.substr(cut + 1);
        if (part.empty() || part == u".") continue;
        if (part.find(u'\0') != std::u16string_view::npos) return std::nullopt;
        // With Clamp, "C:\..\x" gives just "x"; with Refuse it gives nothing.
        if (part == u"..") {
            if (!parts.components.empty())
                parts.components.pop_back();
            else if (aboveRoot == AboveRoot::Refuse)
                return std::nullopt;
            continue;  // the drive's root is its own parent
        }
        parts.components.push_back(part);
    }
    return parts;
}

std::optional<std::filesystem::path> nativePath(std::u16string_view path) {
    const auto parts = splitDrivePath(path, AboveRoot::Clamp);
    if (!parts) return std::nullopt;
    const std::filesystem::path root = prefixRoot();
    // An empty root means the prefix is unknown; joining under it would give a relative path.
    if (root.empty()) return std::nullopt;
    std::filesystem::path native = root / (std::string("drive_") + parts->drive);
    for (std::u16string_view part : parts->components)
        native /= toUtf8(part);
    return native;
}

}  // namespace plat
